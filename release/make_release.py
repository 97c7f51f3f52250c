#!/usr/bin/python3
"""Writes the release: the zip a Windows user downloads, and SHA256SUMS.

  make_release.py --exe ペロンタ.exe --data Data.txt --guide guide.txt
                  --version 2.00 --epoch SECONDS --out DIR

The zip holds one folder, ペロンタ/, with the exe, the sample Data.txt and the
guide. The same inputs give the same bytes: entries in a fixed order, each
dated at --epoch, no extra fields, names in UTF-8 with the language-encoding
flag (bit 11) so that Windows' own extractor does not read them in the OEM
code page. The guide is kept as UTF-8 text with LF in the repository and
written as the sample (resources/Data.txt) already is: UTF-8 with a
byte-order mark and CR LF, which Notepad on every Windows 10 and 11 reads as
UTF-8 whatever the system's ANSI code page.
"""

import argparse
import datetime
import hashlib
import os
import sys
import zipfile

FOLDER = "ペロンタ/"
EXE_NAME = "ペロンタ.exe"
DATA_NAME = "Data.txt"
GUIDE_NAME = "お読みください.txt"

# Zip times carry no zone and Explorer shows them as they are: Japan's time
# is what the people who unpack it live in.
JAPAN = datetime.timezone(datetime.timedelta(hours=9))

UTF8_MARK = b"\xef\xbb\xbf"

HOST_NTFS = 10
FILE_ATTRIBUTE_DIRECTORY = 0x10
FILE_ATTRIBUTE_ARCHIVE = 0x20


def archive_name(version):
    return f"peronta-{version}.zip"


def guide_bytes(text, version):
    """The guide as shipped: the version filled in, UTF-8 with its mark, CR LF."""
    text = text.replace("@VERSION@", version)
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


def main():
    parser = argparse.ArgumentParser()
    for name in ("exe", "data", "guide", "version", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--epoch", default="",
                        help="seconds since 1970; empty: now (the bytes then differ per run)")
    args = parser.parse_args()
    epoch = epoch_or_now(args.epoch)

    with open(args.exe, "rb") as f:
        exe = f.read()
    with open(args.data, "rb") as f:
        data = f.read()
    with open(args.guide, encoding="utf-8") as f:
        guide = guide_bytes(f.read(), args.version)

    os.makedirs(args.out, exist_ok=True)
    name = archive_name(args.version)
    zip_path = os.path.join(args.out, name)
    write_archive(zip_path, [(EXE_NAME, exe), (GUIDE_NAME, guide), (DATA_NAME, data)], epoch)
    with open(zip_path, "rb") as f:
        archive = f.read()

    # The format sha256sum -c reads; the exe under the name it has once unpacked.
    sums = f"{sha256(archive)}  {name}\n{sha256(exe)}  {FOLDER}{EXE_NAME}\n"
    with open(os.path.join(args.out, "SHA256SUMS"), "w", encoding="utf-8", newline="\n") as f:
        f.write(sums)
    print(f"{zip_path}\n{sums}", end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
