#!/usr/bin/python3
"""Writes the test bundle: one zip holding each build's part (its Windows
test programs, the program, the probe and the release zip, in x64/ or
x86/), the end-to-end scenarios and run-tests.cmd with its runner at the top
of its one folder, peronta-<version>-tests/.

  make_bundle.py part --files LIST --out PART
  make_bundle.py bundle --out ZIP --epoch SECONDS --part PART... --file NAME=PATH...

LIST holds a build's NAME=PATH lines; `part` writes them to PART with each
file's SHA-256, so PART changes whenever a file of the part does. NAME is
where PATH goes inside the bundle's folder (x64/tests/a.exe). The entries
are made as the release zip's are (make_release.py) and stored in the order
of their names, so the same files give the same bytes. A .cmd file gets CR
LF line ends, which cmd's labels and blocks need.
"""

import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "release"))
import make_release  # noqa: E402
from dist_layout import VERSION, test_bundle  # noqa: E402


def folder_name(version=VERSION):
    return test_bundle(version)[:-len(".zip")] + "/"


def pairs(lines, where):
    """(NAME, PATH) of NAME=PATH lines."""
    found = []
    for line in lines:
        name, _, path = line.partition("=")
        if not name or not path:
            raise SystemExit(f"{where}: {line!r} is no NAME=PATH")
        found.append((name, path))
    return found


def write_part(args):
    with open(args.files, encoding="utf-8") as f:
        files = pairs([line for line in f.read().splitlines() if line], args.files)
    lines = []
    for name, path in files:
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        lines.append(f"{name}={path}\t{digest}\n")
    text = "".join(lines)
    # Unchanged files, untouched list: the bundle is not made again for nothing.
    if os.path.exists(args.out):
        with open(args.out, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


def write_bundle(args):
    entries = list(pairs(args.file, "--file"))
    for part in args.part:
        with open(part, encoding="utf-8") as f:
            entries += pairs([line.split("\t")[0] for line in f.read().splitlines() if line], part)
    files = {}
    for name, path in entries:
        if name in files:
            raise SystemExit(f"{name} is given twice")
        with open(path, "rb") as f:
            data = f.read()
        if name.endswith(".cmd"):
            data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        files[name] = data
    make_release.write_archive(args.out, sorted(files.items()),
                               make_release.epoch_or_now(args.epoch), folder=folder_name())


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    part = commands.add_parser("part", help="list a build's part with its files' digests")
    part.add_argument("--files", required=True)
    part.add_argument("--out", required=True)
    bundle = commands.add_parser("bundle", help="the zip of every part and the shared files")
    bundle.add_argument("--out", required=True)
    bundle.add_argument("--epoch", default="")
    bundle.add_argument("--part", action="append", default=[])
    bundle.add_argument("--file", action="append", default=[], metavar="NAME=PATH")
    args = parser.parse_args()
    (write_part if args.command == "part" else write_bundle)(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
