#!/usr/bin/python3
"""Writes the test bundle: one zip holding the Windows test programs, the
program, the probe and the end-to-end scenarios, with run-tests.cmd at the
top of its one folder, peronta-<version>-tests/.

  make_bundle.py --out ZIP --version 2.00 --epoch SECONDS --file NAME=PATH...

NAME is where PATH goes inside that folder (a/b.exe). The entries are made
as the release zip's are (make_release.py) and stored in the order of their
names, so the same files give the same bytes. A .cmd file gets CR LF line
ends, which cmd's labels and blocks need.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import make_release  # noqa: E402


def folder_name(version):
    return f"peronta-{version}-tests/"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--epoch", default="")
    parser.add_argument("--file", action="append", default=[], metavar="NAME=PATH")
    args = parser.parse_args()

    files = {}
    for item in args.file:
        name, _, path = item.partition("=")
        if not name or not path or name in files:
            parser.error(f"--file {item!r}: a new NAME=PATH is wanted")
        with open(path, "rb") as f:
            data = f.read()
        if name.endswith(".cmd"):
            data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        files[name] = data

    make_release.write_archive(args.out, sorted(files.items()),
                               make_release.epoch_or_now(args.epoch),
                               folder=folder_name(args.version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
