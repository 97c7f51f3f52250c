#!/usr/bin/python3
"""The test bundle, unpacked into a folder of the Wine prefix's drive C and
run as a Windows user runs it: `cmd /c run-tests.cmd` under Wine, where no
Linux tool is on the Windows PATH and there is no Python.

  bundle_test.py --bundle ZIP --failing failing_fixture.exe --fake-py py.exe
                 --taker foreground_taker.exe --scripts DIR --build DIR

- The whole bundle: it holds every *_tests.exe of the build, each runs
  from the bundle's own folder, each test it lists is counted once in the
  report, nothing fails, the e2e part is skipped for want of Python, the
  output ends with the one summary line that the report ends with too, and
  no file of drive C outside the bundle's folder and %TEMP% has changed.
- A copy whose launcher_tests.exe is a program with a passing, a failing
  and a skipped test: counted as such, and the exit code says it failed.
- The same program ending early without a report, or never ending: a
  failure.
- A stand-in for py.exe on PATH with three scenarios: one passes, one
  fails, one skips (77).
- The bundle's own e2e.py, driven by this machine's Python (Wine has none)
  with the arguments the runner gives it: the release zip scenarios pass
  from the bundle's files alone, and a scenario whose window a stand-in
  keeps out of the foreground fails saying so, with no key typed into the
  stand-in.

Skips (77) without a display, as the other Windows tests do.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

SKIP = 77
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed, (\d+) skipped")
PROGRAM_LINE = re.compile(r"^  (\w+_tests): (\d+) passed, (\d+) failed, (\d+) skipped \((.*)\)$",
                          re.M)
ARGS = None


def wine_prefix(scripts):
    """The prefix that scripts/wine-run.sh runs programs in."""
    return subprocess.run(["bash", "-c", 'source "$1/wine-env.sh"; printf %s "$WINEPREFIX"', "-",
                           scripts], capture_output=True, text=True, check=True).stdout


def wine_environment(scripts):
    """The environment that scripts/wine-run.sh gives a program: the Wine
    environment the e2e driver runs in when it has no project."""
    out = subprocess.run(["bash", "-c", 'source "$1/wine-env.sh" && env -0', "-", scripts],
                         capture_output=True, check=True).stdout
    return dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)


def built_test_programs(build):
    """The names of the *_tests.exe in the build's own folders, those CMake
    made (each with its cmake_install.cmake). Not those of other trees in it
    (the clones of the reproducible-build test), of copies of the prefix
    (the hardening tests'), nor behind links (such a copy links Z: to /)."""
    names = []
    for folder, subfolders, files in os.walk(build):
        subfolders[:] = [name for name in subfolders if name != "CMakeFiles" and not any(
            (Path(folder) / name / mark).exists() for mark in (".git", "CMakeCache.txt"))]
        if "cmake_install.cmake" in files:
            names += [name[:-len(".exe")] for name in files if name.endswith("_tests.exe")]
    return names


def files_outside(drive_c, own_folder):
    """{path: (size, time)} of every file of drive C but those in own_folder
    and in the users' temporary folders."""
    found = {}
    for folder, subfolders, files in os.walk(drive_c):
        here = Path(folder)
        if here == own_folder or (here.name.lower() == "temp" and "users" in here.parts):
            subfolders.clear()
            continue
        for name in files:
            try:
                status = os.lstat(here / name)
            except OSError:
                continue  # gone meanwhile: another test's file
            found[str((here / name).relative_to(drive_c))] = (status.st_size, status.st_mtime_ns)
    return found


class Run:
    """One run of run-tests.cmd: its exit code, its output and the report."""

    def __init__(self, folder, windows_folder, parts=(), env=None, timeout=240):
        command = [os.path.join(ARGS.scripts, "wine-run.sh"), "cmd", "/c",
                   windows_folder + "\\run-tests.cmd", *parts]
        # From a folder of its own: not where the fake py.exe was built.
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              cwd=folder.parent, env={**os.environ, **(env or {})}, timeout=timeout)
        self.exit_code = done.returncode
        self.output = done.stdout.decode("utf-8", "replace")
        self.lines = [line for line in self.output.splitlines() if line.strip()]
        report = Path(folder) / "test-report.txt"
        self.report = report.read_text(encoding="utf-8-sig") if report.exists() else ""
        self.programs = {m.group(1): tuple(map(int, m.group(2, 3, 4)))
                         for m in PROGRAM_LINE.finditer(self.report)}

    def summary(self):
        """(passed, failed, skipped) of the last line, which must be the summary alone."""
        last = self.lines[-1] if self.lines else ""
        match = SUMMARY.fullmatch(last)
        if not match:
            raise AssertionError(f"the last line is not the summary: {last!r}\n{self.output}")
        return tuple(map(int, match.groups()))

    def __str__(self):
        return f"exit code {self.exit_code}\n--- output\n{self.output}\n--- report\n{self.report}"


class BundleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.drive_c = Path(wine_prefix(ARGS.scripts)) / "drive_c"
        # Spaces and Japanese in the path, as in a user's Downloads.
        cls.name = f"束 試験 {os.getpid()}"
        cls.work = cls.drive_c / cls.name
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)
        with zipfile.ZipFile(ARGS.bundle) as bundle:
            cls.top = bundle.namelist()[0].rstrip("/")
            bundle.extractall(cls.work / "whole")
            cls.programs = sorted(Path(n).stem for n in bundle.namelist()
                                  if re.fullmatch(r"[^/]+/tests/\w+_tests\.exe", n))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def place(self, copy):
        """The Linux and the Windows path of a copy of the bundle."""
        return (self.work / copy / self.top,
                f"C:\\{self.name}\\{copy}\\{self.top}")

    def copy_of_bundle(self, copy):
        folder, windows = self.place(copy)
        shutil.copytree(self.place("whole")[0], folder)
        return folder, windows

    def with_failing_program(self, copy):
        folder, windows = self.copy_of_bundle(copy)
        shutil.copyfile(ARGS.failing, folder / "tests" / "launcher_tests.exe")
        return folder, windows

    def listed_tests(self, folder, program):
        """How many tests the program itself lists, run apart from the runner."""
        done = subprocess.run([os.path.join(ARGS.scripts, "wine-run.sh"),
                               str(folder / "tests" / f"{program}.exe"), "--gtest_list_tests"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        lines = done.stdout.decode("utf-8", "replace").splitlines()
        return sum(1 for line in lines if line.startswith("  "))

    def test_whole_bundle_passes_with_every_program_counted_and_e2e_skipped(self):
        folder, windows = self.place("whole")
        before = files_outside(self.drive_c, self.work)
        run = Run(folder, windows)
        self.assertEqual(run.exit_code, 0, run)
        # Its own folder and %TEMP% only; a machine-wide test removes what it put.
        after = files_outside(self.drive_c, self.work)
        self.assertEqual({name: after.get(name) for name in before.keys() ^ after.keys()}, {},
                         "files added or removed outside the bundle's folder and %TEMP%")
        self.assertEqual([name for name in before.keys() & after.keys()
                          if before[name] != after[name]], [],
                         "files changed outside the bundle's folder and %TEMP%")
        passed, failed, skipped = run.summary()
        self.assertEqual(run.report.strip().splitlines()[-1], run.lines[-1], run)
        built = sorted(built_test_programs(ARGS.build))
        self.assertTrue(built, f"no *_tests.exe in {ARGS.build}")
        self.assertEqual(self.programs, built, "the bundle's test programs")
        self.assertEqual(sorted(run.programs), self.programs, run)
        for program in self.programs:
            counted = run.programs[program]
            self.assertEqual(sum(counted), self.listed_tests(folder, program),
                             f"{program}: counted {counted}\n{run}")
            # The program wrote its report in the bundle's own folder.
            self.assertTrue((folder / "results" / f"{program}.xml").is_file(), program)
        self.assertEqual(failed, 0, run)
        self.assertEqual(passed, sum(c[0] for c in run.programs.values()), run)
        # Python is not there: the e2e part is one skip, with its reason.
        self.assertEqual(skipped, 1 + sum(c[2] for c in run.programs.values()), run)
        self.assertRegex(run.report, r"\n  e2e: skipped: no Python launcher \(py\.exe\)")
        # As the project's prefix is: 64-bit, an administrator's full
        # token, and EnableLUA 0.
        for line in (r"Windows: Windows [\d.]+, version \d+\.\d+\.\d+",
                     r"Wine: yes, \S+",
                     r"System: 64-bit \(x64\); the test programs are 32-bit, running under WOW64",
                     r"Account: .+; elevated \(full token of an administrator\); in Administrators",
                     r"UAC: off \(EnableLUA = 0\)",
                     "Run: .*, in " + re.escape(windows)):
            self.assertRegex(run.report, "\n" + line, run)

    def test_failed_and_skipped_tests_are_counted_as_such(self):
        folder, windows = self.with_failing_program("failing")
        run = Run(folder, windows, ["launcher_tests"])
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (1, 1, 1), run)
        self.assertEqual(run.programs, {"launcher_tests": (1, 1, 1)}, run)
        self.assertIn("    FAILED  Fixture.Fails: Expected equality of these values: / ", run.report)
        self.assertIn("    SKIPPED Fixture.Skips: skipped on purpose", run.report)

    def test_a_program_that_ends_without_its_report_fails(self):
        folder, windows = self.with_failing_program("ends early")
        run = Run(folder, windows, ["launcher_tests"], env={"PERONTA_FIXTURE_ENDS_EARLY": "1"})
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (0, 1, 0), run)
        self.assertIn("launcher_tests itself: no test report", run.report)
        self.assertIn("(exit code 3)", run.report)

    def test_a_program_that_never_ends_is_ended_and_fails(self):
        folder, windows = self.with_failing_program("hangs")
        run = Run(folder, windows, ["launcher_tests"],
                  env={"PERONTA_FIXTURE_HANGS": "1", "PERONTA_TEST_TIMEOUT": "2"}, timeout=60)
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (0, 1, 0), run)
        self.assertIn("  launcher_tests: 0 passed, 1 failed, 0 skipped (ended after 2 s)", run.report)

    def scenario(self, folder, name):
        """The bundle's e2e.py on one scenario, with the runner's arguments
        (no --repo: the bundle has no project), in the Wine environment this
        test runs in."""
        release = sorted((folder / "release").glob("peronta-*.zip"))
        self.assertEqual(len(release), 1, "the bundle's release zip")
        command = [sys.executable, str(folder / "e2e" / "e2e.py"), "--scenario", name,
                   "--exe", str(folder / "program" / "ペロンタ.exe"),
                   "--probe", str(folder / "probe" / "window_probe.exe"),
                   "--recorder", str(folder / "tests" / "record_command_line.exe"),
                   "--archive", str(release[0]),
                   "--artifacts", str(folder / "results" / "e2e" / name)]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              env=wine_environment(ARGS.scripts), timeout=240)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def test_release_zip_scenarios_pass_from_the_bundle_alone(self):
        folder, _ = self.copy_of_bundle("release zip")
        for name in ("release_zip_unpacked_into_a_japanese_folder",
                     "release_zip_on_a_windows_whose_code_page_is_not_japanese"):
            with self.subTest(name):
                code, output = self.scenario(folder, name)
                self.assertEqual((code, output.strip().splitlines()[-1:]),
                                 (0, [f"passed {name}"]), output)

    def test_a_scenario_whose_window_is_kept_from_the_foreground_fails_saying_so(self):
        folder, _ = self.copy_of_bundle("foreground")
        log = self.work / "taker.log"
        # Takes the foreground once the scenario has selected a row, and
        # keeps it: Escape, the scenario's next key, must not be typed.
        taker = subprocess.Popen([os.path.join(ARGS.scripts, "wine-run.sh"), ARGS.taker,
                                  f"C:\\{self.name}\\taker.log", "take", "プログラムの強制終了"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            code, output = self.scenario(folder, "escape_closes")
        finally:
            taker.kill()
            taker.wait()
        self.assertEqual(code, 1, output)
        self.assertRegex(output, r"FAILED escape_closes: could not do .*: could not bring window "
                         r"\d+ \(PerontaDialog \"プログラムの強制終了\" .*\) to the foreground: the "
                         r"foreground window is window \d+ \(ForegroundTaker \"前面を取る窓\" .*; it "
                         r"was taken back")
        lines = log.read_text().splitlines()
        self.assertEqual([line for line in lines if not line.startswith("shown ")], [],
                         "input that reached the stand-in")
        self.assertEqual(len(lines), 1, "the stand-in never showed")

    def test_scenarios_pass_fail_or_skip_as_python_answers(self):
        folder, windows = self.copy_of_bundle("python")
        launcher = self.work / "py launcher"
        launcher.mkdir()
        shutil.copyfile(ARGS.fake_py, launcher / "py.exe")
        run = Run(folder, windows, ["e2e"], env={"WINEPATH": f"C:\\{self.name}\\py launcher"})
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (1, 1, 1), run)
        self.assertIn("  e2e: 1 passed, 1 failed, 1 skipped (3 scenarios)", run.report)
        self.assertIn("    FAILED  e2e.fails (exit code 1): FAILED fails: on purpose", run.report)
        self.assertIn("    SKIPPED e2e.skips: skipped: on purpose", run.report)
        self.assertEqual(run.programs, {}, run)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("bundle", "failing", "fake-py", "taker", "scripts", "build"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    if not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY; run the tests through scripts/with-display.sh")
        return SKIP
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
