#!/usr/bin/python3
"""The real exe in places and with Data.txt files that a joke program meets
when it is copied around: each run either shows the window with exactly the
rows of the file, or ends in the fatal report (a stop-icon box whose text
names the file) with exit code 1 before any window shows. Never a crash, a
hang, or another window.

  hostile_places_test.py --exe ... --watch ... --work DIR ... PLACE
"""

import os
import shutil
import sys
import unittest

# The Wine harness, shared with the benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "helpers"))
import harness  # noqa: E402

TOOLS = None
FATAL_EXIT = 1


class HostilePlaces(unittest.TestCase):
    def setUp(self):
        self.wine = harness.Wine(TOOLS.scripts)
        self.work = harness.fresh_folder(TOOLS.work, "hostile", self.id().rsplit(".", 1)[1])

    def tearDown(self):
        if not os.environ.get("HARDENING_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    def install(self, folder, name="ペロンタ.exe"):
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(TOOLS.exe, os.path.join(folder, name))

    def expect_rows(self, program, names, timeout_ms=30000):
        """The window shows the names, in order, with no row selected; closing
        it ends the program with 0."""
        report = harness.watch(self.wine, TOOLS, program, "window", "close", "exit",
                               timeout_ms=timeout_ms)
        harness.check_clean_run(self, report, 0)
        rows = report.first("window")["rows"]
        self.assertEqual(len(rows), len(names), report.describe()[:2000])
        for index, (row, name) in enumerate(zip(rows, names)):
            self.assertEqual((row["length"], row["hash"]), (len(name), harness.fingerprint(name)),
                             f"row {index}: shows {row['start']!r}..., "
                             f"expected {name[:64]!r}...")
        self.assertEqual(report.first("window")["selected"], -1)
        return rows

    def expect_fatal(self, program, data_path, timeout_ms=30000):
        """The fatal report names the data file and the program ends with 1;
        the main window never shows."""
        report = harness.watch(self.wine, TOOLS, program, "box", "exit", timeout_ms=timeout_ms)
        harness.check_clean_run(self, report, FATAL_EXIT)
        self.assertEqual(report.of("also_shown"), [], report.describe())
        box = report.first("box")
        self.assertTrue(box["icon"], box)
        self.assertEqual([button["id"] for button in box["buttons"]], [1], box)
        # A long path comes in lines of the box's width.
        self.assertIn(data_path, box["text"].replace("\r", ""), box)
        return box

    def test_non_cp932_folder(self):
        # Neither the Korean nor the flag (outside the BMP) has a cp932 form.
        folder = os.path.join(self.work, "한국어 🎌")
        self.install(folder)
        names = ["メモ帳", "電卓 (計算機)", "スペース と \"引用符\""]
        harness.text_data_file(folder, [names[0], "notepad.exe", names[1], "calc.exe",
                                        names[2], '"C:\\a b\\c.exe" /q'])
        program = harness.windows_path(os.path.join(folder, "ペロンタ.exe"))
        self.expect_rows(program, names)

        os.remove(os.path.join(folder, "Data.txt"))
        self.expect_fatal(program, harness.windows_path(folder) + "\\Data.txt")

    def test_long_path(self):
        harness.require_wine(self, "it makes folders past 260 characters through the prefix's "
                             "drive Z:, which Python's own calls on Windows cannot without "
                             "long paths turned on")
        # CreateProcessW starts nothing whose path is 260 characters or more,
        # so a short exe name lets the folder grow until Data.txt's path is
        # past 260 while the program's own is 259. Wine opens such a path in
        # any form, so this shows the run works, not the "\\?\" form that
        # Windows needs (platform/tests/extended_length_path_test.cpp does).
        folder_length = 259 - len("\\p.exe")
        folder = os.path.join(self.work, "long")
        while folder_length - len(harness.windows_path(folder)) - 1 > 60:
            folder = os.path.join(folder, "d" * 50)
        folder = os.path.join(folder, "e" * (folder_length - len(harness.windows_path(folder)) - 1))
        self.install(folder, "p.exe")
        program = harness.windows_path(os.path.join(folder, "p.exe"))
        data_path = harness.windows_path(folder) + "\\Data.txt"
        self.assertEqual(len(program), 259)
        self.assertGreater(len(data_path), 260)

        # A relative line means the program's folder, started from another.
        # Wine enters a folder of any length, and Windows this one (under
        # MAX_PATH); where Windows cannot, the folder is put in front of the
        # path (program_start_test.cpp shows it with a stand-in).
        self.assertTrue(TOOLS.recorder, "needs the recorder program (target record_command_line)")
        shutil.copyfile(TOOLS.recorder, os.path.join(folder, "r.exe"))
        harness.text_data_file(folder, ["first", "notepad.exe", "second", "calc.exe",
                                        "相対", ".\\r.exe 長い"])
        self.expect_rows(program, ["first", "second", "相対"])
        report = harness.watch(self.wine, TOOLS, program, "window", "select=2", "end", "exit",
                               cwd=harness.windows_path(self.work))
        harness.check_clean_run(self, report, 0)
        self.assertEqual(harness.logged_lines(os.path.join(folder, "r.log")), [".\\r.exe 長い"])

        os.remove(os.path.join(folder, "Data.txt"))
        self.expect_fatal(program, data_path)

    def test_drive_root(self):
        # At a drive root, and there only, the program's folder keeps its
        # backslash ("X:" alone names a current folder), and "\Data.txt" is
        # joined straight onto it: the path is "X:\\Data.txt".
        harness.require_wine(self, "it maps a drive letter through the prefix's dosdevices")
        self.assertTrue(TOOLS.print_folder, "needs print_program_folder")
        root = os.path.join(self.work, "root")
        self.install(root)
        shutil.copyfile(TOOLS.print_folder, os.path.join(root, "print_program_folder.exe"))
        harness.data_file(root, [b"at the root", b"notepad.exe"])
        with harness.drive_letter(self.wine, root, TOOLS.work) as drive:
            printed = self.wine.run(drive + "\\print_program_folder.exe", timeout=60)
            self.assertEqual((printed.returncode, printed.stdout.decode("utf-8")),
                             (0, drive + "\\"), printed.stderr[-2000:])

            program = drive + "\\ペロンタ.exe"
            self.expect_rows(program, ["at the root"])

            os.remove(os.path.join(root, "Data.txt"))
            box = self.expect_fatal(program, drive + "\\\\Data.txt")
            # The path stands on a line of its own, exactly.
            self.assertIn(drive + "\\\\Data.txt", box["text"].split("\r"), box)

    def test_nul_bytes(self):
        # A NUL is an ordinary byte of a line; a list row shows its text up to
        # the first NUL, which is all a row can hold.
        folder = os.path.join(self.work, "nul")
        self.install(folder)
        harness.data_file(folder, [b"na\0me", b"cmd\0arg", b"\0", b"\0\0", b"tail\0", b"x.exe"])
        self.expect_rows(harness.windows_path(os.path.join(folder, "ペロンタ.exe")),
                         ["na", "", "tail"])

    def test_invalid_cp932(self):
        # Byte sequences that are no cp932 text: a lead byte right before the
        # line end (the CR must still end the line) and at the very end of
        # the file, a lead byte with a byte that cannot follow it, bytes that
        # are no character, unassigned double-byte codes. The one at the end
        # of the file is in the last command line, which 終了 then starts.
        code_page = harness.ansi_code_page(self.wine, TOOLS)
        if code_page != 932:
            self.skipTest(f"its bytes are cp932's; the ANSI code page here is {code_page}")
        self.assertTrue(TOOLS.recorder, "needs the recorder program (target record_command_line)")
        folder = os.path.join(self.work, "invalid")
        self.install(folder)
        recorder = os.path.join(self.work, "rec.exe")
        shutil.copyfile(TOOLS.recorder, recorder)
        last_command = f'"{harness.windows_path(recorder)}" eof'
        cases = [(b"lone lead ", b"\x81"), (b"bad trail ", b"\x81\x20end"),
                 (b"undefined ", b"\x80\xa0\xfd\xfe\xff"), (b"unassigned ", b"\x85\x40\xeb\x40"),
                 (b"eof lead", b"")]
        lines = []
        for head, tail in cases:
            lines += [head + tail, b"cmd.exe"]
        # The last byte of the file, with no line end after it.
        lines[-1] = last_command.encode("cp932") + b"\x81"
        path = harness.data_file(folder, lines)
        with open(path, "r+b") as f:
            f.truncate(os.path.getsize(path) - 2)
        report = harness.watch(self.wine, TOOLS,
                               harness.windows_path(os.path.join(folder, "ペロンタ.exe")),
                               "window", f"select={len(cases) - 1}", "end", "exit")
        harness.check_clean_run(self, report, 0)
        rows = report.first("window")["rows"]
        self.assertEqual(len(rows), len(cases), rows)
        for row, (head, tail) in zip(rows, cases):
            # The valid text survives; each bad byte becomes at most one
            # character, so nothing is read beyond the line.
            self.assertTrue(row["start"].startswith(head.decode()), row)
            self.assertLessEqual(row["length"], len(head) + len(tail), row)
        # The lead byte cut off by the file's end is converted as the whole
        # line would be: to code page 932's default character, U+30FB.
        log = os.path.splitext(recorder)[0] + ".log"
        self.assertEqual(harness.logged_lines(log), [last_command + "\u30fb"])

    def test_line_of_50mb(self):
        folder = os.path.join(self.work, "line")
        self.install(folder)
        harness.write_line_of_50mb(folder)
        self.expect_fatal(harness.windows_path(os.path.join(folder, "ペロンタ.exe")),
                          harness.windows_path(folder) + "\\Data.txt", timeout_ms=60000)

    def test_hundred_entries_of_100kb(self):
        folder = os.path.join(self.work, "hundred")
        self.install(folder)
        lines = harness.hundred_entries_of_100kb()
        names = [line.decode("cp932") for line in lines[0::2]]
        if harness.ansi_code_page(self.wine, TOOLS) == 932:
            harness.data_file(folder, lines)
        else:
            # Japanese, which another code page cannot hold.
            harness.text_data_file(folder, [line.decode("cp932") for line in lines])
        self.expect_rows(harness.windows_path(os.path.join(folder, "ペロンタ.exe")), names,
                         timeout_ms=60000)


def main():
    global TOOLS
    TOOLS = harness.parse_args()
    harness.require_display()
    places = TOOLS.rest or [name[5:] for name in dir(HostilePlaces) if name.startswith("test_")]
    suite = unittest.TestSuite(HostilePlaces("test_" + place) for place in places)
    sys.exit(harness.run_suite(suite))


if __name__ == "__main__":
    main()
