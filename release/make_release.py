#!/usr/bin/python3
"""Writes the release: a zip a Windows user downloads for each build, and
SHA256SUMS over both.

  make_release.py zip --arch x64 --exe ペロンタ.exe --data Data.txt
                      --guide guide.txt --epoch SECONDS --out DIR
  make_release.py sums --out DIR

Each zip holds one folder, ペロンタ/, with the exe, the sample Data.txt and
the guide; its name and the names in SHA256SUMS are dist_layout.py's. The
same inputs give the same bytes: entries in a fixed order, each dated at
--epoch, no extra fields, names in UTF-8 with the language-encoding flag
(bit 11) so that Windows' own extractor does not read them in the OEM code
page. The guide is kept as UTF-8 text with LF in the repository and written
as the sample (resources/Data.txt) already is: UTF-8 with a byte-order mark
and CR LF, which Notepad on every Windows 10 and 11 reads as UTF-8 whatever
the system's ANSI code page.

The guide's source says what differs between the builds in blocks: a line
"@@x64" or "@@x86" begins a block that only that build's guide keeps, a
line "@@" ends it. @VERSION@ stands for the version, @ZIP@ for the name of
the guide's own zip, @ZIP_X64@ and @ZIP_X86@ for each build's, and
@UNPACKED@ for the folder the guide's zip unpacks to.
"""

import argparse
import datetime
import hashlib
import os
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from dist_layout import (BUILDS, DATA_NAME, EXE_NAME, FOLDER, GUIDE_NAME, SUMS,  # noqa: E402
                         VERSION, exe_in_sums, release_zip, unpacked_folder)

# Zip times carry no zone and Explorer shows them as they are: Japan's time
# is what the people who unpack it live in.
JAPAN = datetime.timezone(datetime.timedelta(hours=9))

UTF8_MARK = b"\xef\xbb\xbf"

HOST_NTFS = 10
FILE_ATTRIBUTE_DIRECTORY = 0x10
FILE_ATTRIBUTE_ARCHIVE = 0x20


BLOCK = "@@"


def guide_text(text, arch):
    """The guide's source for one build: its own blocks kept, the other's
    left out, the names filled in."""
    kept = []
    block = None
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith(BLOCK):
            name = line[len(BLOCK):]
            if (name == "") == (block is None) or (name and name not in BUILDS):
                raise ValueError(f"guide line {number}: {line!r} out of place")
            block = name or None
        elif block in (None, arch):
            kept.append(line)
    if block is not None:
        raise ValueError(f"the guide's block @@{block} is not ended")
    text = "\n".join(kept).replace("@ZIP@", release_zip(arch))
    for each in BUILDS:
        text = text.replace(f"@ZIP_{each.upper()}@", release_zip(each))
    return text.replace("@UNPACKED@", unpacked_folder(arch))


def guide_bytes(text, arch):
    """The guide as shipped: the build's text, the version filled in, UTF-8
    with its mark, CR LF."""
    text = guide_text(text, arch).replace("@VERSION@", VERSION)
    if "\r" in text:
        raise ValueError("the guide's source must use LF line ends alone")
    return UTF8_MARK + text.replace("\n", "\r\n").encode("utf-8")


def entry(name, epoch, attributes):
    info = zipfile.ZipInfo(name, date_time=zip_time(epoch))
    # Made on Windows NTFS: Windows attributes, no Unix owner or mode. (Made
    # on FAT, Info-ZIP's unzip reads the names in the OEM code page despite
    # bit 11.)
    info.create_system = HOST_NTFS
    info.external_attr = attributes
    info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else zipfile.ZIP_DEFLATED
    return info


def zip_time(epoch):
    # Zip times start in 1980; an earlier SOURCE_DATE_EPOCH (0 is common)
    # dates the entries at that start.
    moment = max(datetime.datetime.fromtimestamp(epoch, JAPAN),
                 datetime.datetime(1980, 1, 1, tzinfo=JAPAN))
    # Zip times count in steps of two seconds.
    return (moment.year, moment.month, moment.day, moment.hour, moment.minute,
            moment.second - moment.second % 2)


def write_archive(path, files, epoch, folder=FOLDER):
    """files: (name inside `folder`, bytes), in the order they are stored;
    each folder's own entry goes before its first file. Written beside and
    moved in place, so a failed run leaves no torn zip."""
    with zipfile.ZipFile(path + ".part", "w") as archive:
        archive.writestr(entry(folder, epoch, FILE_ATTRIBUTE_DIRECTORY), b"")
        folders = {folder}
        for name, data in files:
            parts = name.split("/")[:-1]
            for depth in range(1, len(parts) + 1):
                inner = folder + "/".join(parts[:depth]) + "/"
                if inner not in folders:
                    folders.add(inner)
                    archive.writestr(entry(inner, epoch, FILE_ATTRIBUTE_DIRECTORY), b"")
            archive.writestr(entry(folder + name, epoch, FILE_ATTRIBUTE_ARCHIVE), data,
                             compresslevel=9)
    os.replace(path + ".part", path)


def epoch_or_now(text):
    """--epoch's seconds, or the present time when it is empty."""
    return int(text) if text else int(datetime.datetime.now().timestamp())


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def write_zip(args):
    epoch = epoch_or_now(args.epoch)
    with open(args.exe, "rb") as f:
        exe = f.read()
    with open(args.data, "rb") as f:
        data = f.read()
    with open(args.guide, encoding="utf-8") as f:
        guide = guide_bytes(f.read(), args.arch)
    os.makedirs(args.out, exist_ok=True)
    zip_path = os.path.join(args.out, release_zip(args.arch))
    write_archive(zip_path, [(EXE_NAME, exe), (GUIDE_NAME, guide), (DATA_NAME, data)], epoch)
    print(zip_path)


def write_sums(args):
    """SHA256SUMS, in the format sha256sum -c reads: each zip, and its exe
    under the name it has once unpacked."""
    lines = []
    for arch in BUILDS:
        with open(os.path.join(args.out, release_zip(arch)), "rb") as f:
            archive = f.read()
        with zipfile.ZipFile(os.path.join(args.out, release_zip(arch))) as unpacked:
            exe = unpacked.read(FOLDER + EXE_NAME)
        lines += [f"{sha256(archive)}  {release_zip(arch)}\n",
                  f"{sha256(exe)}  {exe_in_sums(arch)}\n"]
    with open(os.path.join(args.out, SUMS), "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(lines))
    print("".join(lines), end="")


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    one = commands.add_parser("zip", help="the zip of one build")
    for name in ("exe", "data", "guide", "out"):
        one.add_argument("--" + name, required=True)
    one.add_argument("--arch", required=True, choices=BUILDS)
    one.add_argument("--epoch", default="",
                     help="seconds since 1970; empty: now (the bytes then differ per run)")
    both = commands.add_parser("sums", help="SHA256SUMS over the zips of every build")
    both.add_argument("--out", required=True)
    args = parser.parse_args()
    (write_zip if args.command == "zip" else write_sums)(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
