#!/usr/bin/python3
"""Checks the release as a Windows user gets it: the zip of each build and
SHA256SUMS.

  check_archive.py --dist DIR --exe x64=ペロンタ.exe --exe x86=ペロンタ.exe
                   --data Data.txt --epoch SECONDS --repo DIR

Each zip is read twice: through its raw headers, for what Windows' extractor
looks at (the language-encoding flag, extra fields, times), and through
zipfile, for what comes out of it.
"""

import argparse
import datetime
import hashlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from dist_layout import BUILDS, SUMS, VERSION, exe_in_sums, release_zip, unpacked_folder  # noqa

ARGS = None

NAMES = ["ペロンタ/", "ペロンタ/ペロンタ.exe", "ペロンタ/お読みください.txt", "ペロンタ/Data.txt"]
EXE = "ペロンタ/ペロンタ.exe"
GUIDE = "ペロンタ/お読みください.txt"
SAMPLE = "ペロンタ/Data.txt"
UTF8_MARK = b"\xef\xbb\xbf"
LANGUAGE_ENCODING = 0x800  # general purpose bit 11: the name is UTF-8
DATA_DESCRIPTOR = 0x008
JAPAN = datetime.timezone(datetime.timedelta(hours=9))

# The program's own sources, whose message texts the guide must explain.
MESSAGE_SOURCES = ["launcher", "platform", "dialog"]


def raw_entries(data):
    """(central header fields, local header fields) of each entry, in order."""
    end = data.rindex(b"PK\x05\x06")
    (_, _, _, _, count, _, central_offset, _) = struct.unpack_from("<IHHHHIIH", data, end)
    entries = []
    at = central_offset
    for _ in range(count):
        (signature, made_by, needed, flags, method, time, date, crc, compressed, size,
         name_length, extra_length, comment_length, _, _, attributes,
         local_offset) = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, at)
        assert signature == 0x02014B50, "not a central directory header"
        name = data[at + 46:at + 46 + name_length]
        central = dict(made_by=made_by, flags=flags, method=method, time=time, date=date,
                       name=name, extra=extra_length, comment=comment_length,
                       attributes=attributes)
        at += 46 + name_length + extra_length + comment_length
        (signature, _, local_flags, local_method, local_time, local_date, _, _, _,
         local_name_length, local_extra_length) = struct.unpack_from("<IHHHHHIIIHH", data,
                                                                      local_offset)
        assert signature == 0x04034B50, "not a local file header"
        local = dict(flags=local_flags, method=local_method, time=local_time, date=local_date,
                     name=data[local_offset + 30:local_offset + 30 + local_name_length],
                     extra=local_extra_length)
        entries.append((central, local))
    return entries


def dos_time(epoch):
    moment = max(datetime.datetime.fromtimestamp(epoch, JAPAN),
                 datetime.datetime(1980, 1, 1, tzinfo=JAPAN))
    date = (moment.year - 1980) << 9 | moment.month << 5 | moment.day
    time = moment.hour << 11 | moment.minute << 5 | moment.second // 2
    return time, date


def unescaped(escape):
    """The character a C++ escape sequence stands for."""
    code = escape[1]
    if code.startswith("u"):
        return chr(int(code[1:], 16))
    return {"r": "\r", "t": "\t", "n": "\n"}.get(code, code)


def message_texts(repo):
    """Each sentence of the program's messages, as its sources spell it.

    A message is a string literal that holds a sentence (a piece ending in
    "。"); captions and titles hold none. Split at line breaks, each such
    piece must appear in the guide."""
    literal = re.compile(r'\b[uL]"((?:[^"\\]|\\.)*)"')
    pieces = set()
    for folder in MESSAGE_SOURCES:
        for source in sorted((repo / folder).glob("*.cpp")):
            if source.stem.endswith("_test"):
                continue
            for text in literal.findall(source.read_text(encoding="utf-8")):
                # As the program shows it: its escapes read.
                text = re.sub(r"\\(u[0-9A-Fa-f]{4}|.)", unescaped, text)
                for piece in text.split("\r"):
                    piece = piece.strip()
                    if piece.endswith("。"):
                        pieces.add(piece)
    return pieces


def columns(text):
    """Columns a line takes in Notepad's Japanese font."""
    return sum(2 if unicodedata.east_asian_width(c) in "WFA" else 1 for c in text)


# What begins an item of a list: its text stands after the mark.
ITEM = re.compile(r"(・|\d+\. )")


def fragments(text):
    """(line number, line) of each line that stands short inside a paragraph
    of wrapped prose without ending a sentence: what a build's block left
    when it put a piece of a sentence on a line of its own.

    A paragraph is a run of lines whose text starts at one column; an item
    of a list starts one. Tables and examples, whose short lines are meant,
    are not prose: no line of theirs reaches 56 columns, or their columns
    are lined up with runs of spaces."""
    found = []
    paragraph = []  # (number, line, columns) of the lines of one paragraph

    def close():
        if len(paragraph) > 1:
            widest = max(width for _, _, width in paragraph)
            table = any(re.search(r"\S  +\S", line.strip()) for _, line, _ in paragraph)
            if widest >= 56 and not table:
                for number, line, width in paragraph[:-1]:
                    if width < widest // 2 and not line.endswith("。"):
                        found.append((number, line.strip()))
        paragraph.clear()

    start = None
    for number, line in enumerate(text.replace("\r\n", "\n").split("\n"), 1):
        body = line.lstrip(" ")
        if not body:
            close()
            start = None
            continue
        column = len(line) - len(body)
        item = ITEM.match(body)
        if item:
            column += columns(item.group(1))
        if item or column != start:
            close()
        start = column
        paragraph.append((number, line, columns(line)))
    close()
    return found


class Archive(unittest.TestCase):
    """Each build's zip."""

    def builds(self):
        for arch in BUILDS:
            with self.subTest(build=arch):
                path = Path(ARGS.dist) / release_zip(arch)
                data = path.read_bytes()
                yield arch, path, data, raw_entries(data), zipfile.ZipFile(path)

    def test_holds_exactly_the_folder_the_exe_the_guide_and_the_sample(self):
        for _, _, _, entries, archive in self.builds():
            self.assertEqual([central["name"].decode("utf-8") for central, _ in entries], NAMES)
            self.assertEqual(archive.namelist(), NAMES)

    def test_names_are_utf8_with_the_language_encoding_flag_in_both_headers(self):
        for _, _, _, entries, _ in self.builds():
            for central, local in entries:
                name = central["name"].decode("utf-8")
                with self.subTest(name=name):
                    self.assertEqual(local["name"], central["name"])
                    if not name.isascii():
                        self.assertTrue(central["flags"] & LANGUAGE_ENCODING, "central header")
                        self.assertTrue(local["flags"] & LANGUAGE_ENCODING, "local header")

    def test_entries_are_plain_deflated_and_dated_at_the_commit(self):
        for _, path, _, entries, archive in self.builds():
            first, _ = entries[0]
            stamp = (first["time"], first["date"])
            if ARGS.epoch:
                self.assertEqual(stamp, dos_time(int(ARGS.epoch)))
            else:
                # A build without a commit time dates every entry at the moment
                # it wrote the zip: the seconds before the zip's own time.
                written = int(path.stat().st_mtime)
                moments = {dos_time(moment) for moment in range(written - 10, written + 1)}
                self.assertIn(stamp, moments, "not the time the zip was written")
            for central, local in entries:
                name = central["name"].decode("utf-8")
                with self.subTest(name=name):
                    self.assertEqual((central["time"], central["date"]), stamp)
                    self.assertEqual((local["time"], local["date"]), stamp)
                    # No extra fields: they carry Unix owners and local times.
                    self.assertEqual((central["extra"], local["extra"], central["comment"]),
                                     (0, 0, 0))
                    self.assertFalse(local["flags"] & DATA_DESCRIPTOR)
                    want = 0 if name.endswith("/") else zipfile.ZIP_DEFLATED
                    self.assertEqual((central["method"], local["method"]), (want, want))
                    # Made on Windows NTFS: Windows attributes, no Unix mode bits.
                    self.assertEqual(central["made_by"] >> 8, 10)
                    self.assertEqual(central["attributes"] >> 16, 0)
            self.assertEqual(archive.testzip(), None)

    def test_exe_and_sample_are_the_built_ones(self):
        for arch, _, _, _, archive in self.builds():
            self.assertEqual(archive.read(EXE), Path(ARGS.exe[arch]).read_bytes())
            self.assertEqual(archive.read(SAMPLE), Path(ARGS.data).read_bytes())

    def test_sha256sums_names_each_zip_and_its_exe_where_explorer_unpacks_it(self):
        sums = (Path(ARGS.dist) / SUMS).read_bytes().decode("utf-8")
        expected = ""
        for arch, path, data, _, archive in self.builds():
            expected += (f"{hashlib.sha256(data).hexdigest()}  {path.name}\n"
                         f"{hashlib.sha256(archive.read(EXE)).hexdigest()}  {exe_in_sums(arch)}\n")
        self.assertEqual(sums, expected)
        # Two names a user can tell apart, and the folder Explorer's "すべて
        # 展開" makes beside each zip.
        self.assertEqual(len({exe_in_sums(arch) for arch in BUILDS}), len(BUILDS))
        # And sha256sum itself agrees, beside the unpacked folders.
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(Path(ARGS.dist) / SUMS, folder)
            for arch in BUILDS:
                shutil.copy(Path(ARGS.dist) / release_zip(arch), folder)
                with zipfile.ZipFile(Path(ARGS.dist) / release_zip(arch)) as archive:
                    archive.extractall(Path(folder) / unpacked_folder(arch))
            checked = subprocess.run(["sha256sum", "--check", "--strict", SUMS],
                                     cwd=folder, capture_output=True, text=True)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


def guides():
    """(build, the guide's text) of each zip."""
    for arch in BUILDS:
        raw = zipfile.ZipFile(Path(ARGS.dist) / release_zip(arch)).read(GUIDE)
        yield arch, raw[len(UTF8_MARK):].decode("utf-8")


class Texts(unittest.TestCase):
    """The guide and the sample read right in Notepad and in the program
    whatever the system's ANSI code page: UTF-8 with its byte-order mark."""

    def test_are_utf8_with_a_byte_order_mark_and_cr_lf_line_ends_alone(self):
        for arch in BUILDS:
            archive = zipfile.ZipFile(Path(ARGS.dist) / release_zip(arch))
            for name in (GUIDE, SAMPLE):
                raw = archive.read(name)
                with self.subTest(build=arch, name=name):
                    self.assertTrue(raw.startswith(UTF8_MARK), "no UTF-8 byte-order mark")
                    # strict: fails on ill-formed UTF-8
                    text = raw[len(UTF8_MARK):].decode("utf-8")
                    self.assertFalse(text.isascii(), "no Japanese text")
                    self.assertNotIn("\ufeff", text, "a second byte-order mark")
                    self.assertEqual(raw.count(b"\n"), raw.count(b"\r\n"), "a line feed alone")
                    self.assertEqual(raw.count(b"\r"), raw.count(b"\r\n"),
                                     "a carriage return alone")
                    self.assertTrue(raw.endswith(b"\r\n"))


class Guide(unittest.TestCase):

    def test_names_the_version_the_notice_and_the_hash_check_of_its_own_zip(self):
        for arch, text in guides():
            with self.subTest(build=arch):
                for placeholder in ("@VERSION@", "@ZIP", "@UNPACKED@", "\n@@"):
                    self.assertNotIn(placeholder, text)
                self.assertIn(VERSION, text)
                self.assertIn("無保証・再配布自由", text)
                self.assertIn("certutil -hashfile ペロンタ.exe SHA256", text)
                self.assertIn(SUMS, text)
                self.assertIn(f"certutil -hashfile {release_zip(arch)} SHA256", text)
                self.assertIn(f"「{exe_in_sums(arch)}」", text)

    def test_each_guide_is_its_own_builds(self):
        texts = dict(guides())
        self.assertTrue(texts["x64"] != texts["x86"], "the two guides are the same")
        bits = {"x64": "64", "x86": "32"}
        for arch, other in (("x64", "x86"), ("x86", "x64")):
            with self.subTest(build=arch):
                self.assertIn(exe_in_sums(arch), texts[arch])
                self.assertNotIn(exe_in_sums(other), texts[arch])
                # What it says of its own exe, and nothing of the other's.
                for own, others in ((f"({bits[arch]} ビット版: {release_zip(arch)})",
                                     f"({bits[other]} ビット版: "),
                                    (f"この zip のペロンタ.exe は、{bits[arch]} ビットの",
                                     f"この zip のペロンタ.exe は、{bits[other]} ビットの")):
                    self.assertEqual(texts[arch].count(own), 1, own)
                    self.assertNotIn(others, texts[arch])

    def test_warns_only_of_what_its_own_build_meets(self):
        # What only the 32-bit build meets under WOW64, blanks and line
        # breaks left out: the 64-bit guide says none of it.
        only_x86 = ["C:\\ProgramFiles(x86)の中を指すもの",  # shortcuts into Program Files
                    "64ビットのアプリがすべてのユーザー用に登録した呼び名",  # App Paths of 64-bit apps
                    "C:\\Windows\\SysWOW64"]
        texts = {arch: re.sub(r"\s+", "", text) for arch, text in guides()}
        for warning in only_x86:
            with self.subTest(warning=warning):
                self.assertIn(warning, texts["x86"])
                self.assertNotIn(warning, texts["x64"])

    def test_reads_as_one_text_without_a_fragment_line(self):
        for arch, text in guides():
            with self.subTest(build=arch):
                self.assertEqual(fragments(text), [])

    def test_the_fragment_check_tells_prose_from_a_table(self):
        # Japanese prose has single blanks around names and numbers, as the
        # guide's does: still prose, whose short line is a fragment. Only
        # columns lined up with runs of spaces make a table.
        long_line = "Data.txt の 1 行目に名前、2 行目にコマンドラインを書き、その組を続けます。"
        self.assertGreaterEqual(columns(long_line), 56)
        for case, text, found in (
                ("prose", f"{long_line}\nペロンタ.exe と\n{long_line}\n", [(2, "ペロンタ.exe と")]),
                ("a table", f"終了        {long_line}\nキャンセル  閉じる\n{long_line}\n", []),
                ("a sentence's end", f"{long_line}\n短い文です。\n{long_line}\n", [])):
            with self.subTest(case):
                self.assertEqual(fragments(text), found)

    def test_explains_every_message_the_program_shows(self):
        pieces = message_texts(Path(ARGS.repo))
        for arch, text in guides():
            # Spaces in the guide may wrap or stand where the source joins pieces.
            guide = re.sub(r"\s+", "", text)
            missing = sorted(piece for piece in pieces if re.sub(r"\s+", "", piece) not in guide)
            self.assertEqual(missing, [], arch)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("dist", "data", "epoch", "repo"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--exe", action="append", required=True, metavar="BUILD=PATH",
                        help="each build's exe, as it was built")
    ARGS = parser.parse_args()
    ARGS.exe = dict(item.split("=", 1) for item in ARGS.exe)
    if sorted(ARGS.exe) != sorted(BUILDS):
        parser.error(f"--exe for each of {sorted(BUILDS)}")
    unittest.main(argv=sys.argv[:1], verbosity=2)
