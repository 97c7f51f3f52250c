#!/usr/bin/python3
"""The test bundle, unpacked into a folder of the Wine prefix's drive C and
run as a Windows user runs it: `cmd /c run-tests.cmd` under Wine, where no
Linux tool is on the Windows PATH and there is no Python.

  bundle_test.py --bundle ZIP --failing failing_fixture.exe --fake-py py.exe
                 --foreground-lock foreground_lock.exe --taker foreground_taker.exe
                 --scripts DIR --build x64=DIR --build x86=DIR

- The whole bundle: its x64 and x86 parts each hold every *_tests.exe of
  that build, each runs from the bundle's own folder, each test it lists is
  counted once in the report with its integrity level, nothing fails, the
  e2e part of each build is skipped for want of Python and the foreground
  lock left alone, the output ends with the one summary line that the
  report ends with too, and no file of drive C outside the bundle's folder
  and %TEMP% has changed.
- On a 32-bit Windows (a 32-bit prefix of its own): the x64 part is skipped
  with its reason, beside the summary too, and the x86 part runs.
- A copy whose launcher_tests.exe is a program with a passing, a failing
  and a skipped test: counted as such, and the exit code says it failed.
  It inherits its standard handles and nothing else of the runner's.
- The same program ending early without a report, never ending, or
  ending with an exit code that says it failed after a report that passes:
  a failure. A part named that the bundle does not have: a failure.
- A stand-in for py.exe on PATH with three scenarios: one passes, one
  fails, one skips (77); they run with the foreground lock timeout at 0,
  and the runner gives back the one it found, also when a scenario has to
  be ended.
- At 144 dpi (the prefix's LogPixels, in a copy of the prefix), the report
  says 150 %.
- The bundle's own e2e.py, driven by this machine's Python (Wine has none)
  with the arguments the runner gives it: the release zip scenarios pass
  from each part's files alone, and a scenario whose window a stand-in
  keeps out of the foreground fails saying so, with no key typed into the
  stand-in.

Skips (77) without a display, as the other Windows tests do.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "helpers"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "release"))
from dist_layout import EXE_NAME  # noqa: E402
from harness import copy_prefix  # noqa: E402

SKIP = 77
SUMMARY = re.compile(r"(\d+) passed, (\d+) failed, (\d+) skipped")
PROGRAM_LINE = re.compile(
    r"^  ((?:x64|x86)/\w+_tests): (\d+) passed, (\d+) failed, (\d+) skipped \((.*)\)$", re.M)
PARTS = ("x64", "x86")
ARGS = None
# What Wine gives a program in the locales the suite runs in
# (PERONTA_WINE_LANG, scripts/wine-env.sh): an English Windows, a Japanese one.
WINE_CODE_PAGES = {"en_US.UTF-8": "ANSI 1252, OEM 437; system locale en-US",
                   "ja_JP.UTF-8": "ANSI 932, OEM 932; system locale ja-JP"}
# The report's head on each kind of prefix (PERONTA_WINE_RUNNER,
# scripts/wine-env.sh): the project's own, an administrator's full token
# with EnableLUA 0; one like GitHub's hosted runner, UAC on with its prompt
# off, long paths on and TEMP in its 8.3 form.
REPORT_HEADS = {
    "": (r"UAC: off \(EnableLUA = 0\); elevated with no prompt, so the elevation prompt's path "
         r"was not exercised here \(its stand-in tests ran\)\n",
         r"Long paths: LongPathsEnabled not set \(as 0\)\n",
         r"Temporary folder: C:\\users\\\w+\\Temp\\\r?\n"),
    "hosted": (r"UAC: on \(EnableLUA = 1\); ConsentPromptBehaviorAdmin = 0; elevated with no "
               r"prompt, so the elevation prompt's path was not exercised here \(its stand-in "
               r"tests ran\)\n",
               r"Long paths: LongPathsEnabled = 1\n",
               r"Temporary folder: C:\\users\\RUNN~\w+\\AppData\\Local\\Temp\\, the 8\.3 "
               r"form of C:\\users\\runneradmin\\AppData\\Local\\Temp\\\r?\n"),
}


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


def foreground_lock(milliseconds=None, env=None):
    """The session's foreground lock timeout, set to `milliseconds` first
    when given."""
    done = subprocess.run([os.path.join(ARGS.scripts, "wine-run.sh"), ARGS.foreground_lock,
                           *([str(milliseconds)] if milliseconds is not None else [])],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                          env={**os.environ, **(env or {})})
    if done.returncode != 0:
        raise AssertionError(f"foreground_lock.exe: {done.stdout!r} {done.stderr[-500:]!r}")
    return int(done.stdout)


def built_test_programs(build):
    """The names of the *_tests.exe that the build made: every test program
    and helper of a build lands in its test-programs folder."""
    return [path.stem for path in (Path(build) / "test-programs").glob("*_tests.exe")]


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


def modules_loaded_by(script, *arguments):
    """The files of the modules that a Python script has loaded when it ends,
    run with this Python: whatever way it imported them."""
    with tempfile.TemporaryDirectory() as scratch:
        listing = Path(scratch) / "modules.txt"
        code = ("import os, runpy, sys\n"
                "script, out, *arguments = sys.argv[1:]\n"
                "sys.argv = [script, *arguments]\n"
                "sys.path.insert(0, os.path.dirname(script))\n"
                "try:\n"
                "    runpy.run_path(script, run_name='__main__')\n"
                "except SystemExit:\n"
                "    pass\n"
                "files = [getattr(m, '__file__', None) for m in list(sys.modules.values())]\n"
                "open(out, 'w', encoding='utf-8').write('\\n'.join(f for f in files if f))\n")
        subprocess.run([sys.executable, "-B", "-c", code, str(script), str(listing), *arguments],
                       check=True, capture_output=True, cwd=scratch)
        return listing.read_text(encoding="utf-8").splitlines()


class Run:
    """One run of run-tests.cmd: its exit code, its output and the report."""

    def __init__(self, folder, windows_folder, parts=(), env=None, timeout=240, wine=None):
        command = [*(wine or [os.path.join(ARGS.scripts, "wine-run.sh")]), "cmd", "/c",
                   windows_folder + "\\run-tests.cmd", *parts]
        # As on a person's PC, unless a test says it is CI.
        environment = {name: value for name, value in os.environ.items()
                       if name != "GITHUB_ACTIONS"}
        # From a folder of its own: not where the fake py.exe was built.
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              cwd=folder.parent, env={**environment, **(env or {})},
                              timeout=timeout)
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
            cls.programs = sorted(f"{m.group(1)}/{m.group(2)}" for m in (
                re.fullmatch(r"[^/]+/(\w+)/tests/(\w+_tests)\.exe", n)
                for n in bundle.namelist()) if m)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)
        # The 32-bit prefix's server, if a test started it.
        subprocess.run(["wineserver", "-k"], env={**os.environ, **win32_environment(ARGS.scripts)},
                       capture_output=True)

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
        shutil.copyfile(ARGS.failing, folder / "x64" / "tests" / "launcher_tests.exe")
        return folder, windows

    def listed_tests(self, folder, program):
        """How many tests the program (x64/name) itself lists, run apart from the runner."""
        done = subprocess.run([os.path.join(ARGS.scripts, "wine-run.sh"),
                               str(folder / Path(program).parent / "tests" /
                                   f"{Path(program).name}.exe"), "--gtest_list_tests"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        lines = done.stdout.decode("utf-8", "replace").splitlines()
        return sum(1 for line in lines if line.startswith("  "))

    def test_holds_only_what_runs_on_windows(self):
        # Windows programs and their DLLs, the zips, the sample, run-tests.cmd,
        # and of Python only the scenarios' e2e.py and what it imports.
        with zipfile.ZipFile(ARGS.bundle) as bundle:
            names = [n[len(self.top) + 1:] for n in bundle.namelist() if not n.endswith("/")]
        python = {n for n in names if n.endswith(".py")}
        top = self.place("whole")[0]
        imported = {"e2e/e2e.py"} | {
            Path(f).relative_to(top).as_posix()
            for f in modules_loaded_by(top / "e2e" / "e2e.py", "--list")
            if Path(f).is_relative_to(top)}
        self.assertEqual(sorted(python - imported), [], "Python files that e2e.py never imports")
        others = [n for n in names if not n.endswith((".py", ".exe", ".dll", ".zip", ".cmd"))
                  and n not in ("x64/program/Data.txt", "x86/program/Data.txt")]
        self.assertEqual(others, [], "files that are no Windows program, zip or script")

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
        # Headed with the bundle's name, the folder it unpacks to.
        self.assertEqual(run.report.splitlines()[0], f"Test report of {self.top}", run)
        built = sorted(f"{part}/{name}" for part in PARTS
                       for name in built_test_programs(ARGS.build[part]))
        for part in PARTS:
            self.assertTrue([p for p in built if p.startswith(part + "/")],
                            f"no *_tests.exe in {ARGS.build[part]}")
        self.assertEqual(self.programs, built, "the bundle's test programs")
        self.assertEqual(sorted(run.programs), self.programs, run)
        for program in self.programs:
            # The prefix's account is an administrator's, elevated.
            self.assertRegex(run.report, rf"\n  {program}: .*; integrity level high\)\n")
            counted = run.programs[program]
            self.assertEqual(sum(counted), self.listed_tests(folder, program),
                             f"{program}: counted {counted}\n{run}")
            # The program wrote its report in the bundle's own folder.
            self.assertTrue((folder / "results" / f"{program}.xml").is_file(), program)
        self.assertEqual(failed, 0, run)
        self.assertEqual(passed, sum(c[0] for c in run.programs.values()), run)
        # Python is not there: each build's e2e part is one skip, with its reason.
        self.assertEqual(skipped, len(PARTS) + sum(c[2] for c in run.programs.values()), run)
        for part in PARTS:
            self.assertRegex(run.report,
                             rf"\n  {part}/e2e: skipped: no Python launcher \(py\.exe\)")
        # Nothing ran that needs the foreground, so nothing was changed.
        self.assertRegex(run.report, r"\nForeground lock timeout: \d+ ms; not changed, no scenario "
                                     r"ran\n")
        # As the prefix is: 64-bit, an administrator's full token, and the
        # rest as its kind has it; not on CI.
        environment = wine_environment(ARGS.scripts)
        for line in (r"Windows: Windows [\d.]+, version \d+\.\d+\.\d+",
                     r"Wine: yes, \S+",
                     r"System: 64-bit \(x64\); the x86 test programs are 32-bit, running under "
                     r"WOW64; the x64 ones run natively",
                     r"Account: .+; elevated \(full token of an administrator\); in Administrators",
                     *REPORT_HEADS[environment["PERONTA_WINE_RUNNER"]],
                     r"Display: 1024 x 768 pixels, 96 dpi \(100 %\), by GetDpiForSystem",
                     r"Code pages: ANSI \d+, OEM \d+; system locale \S+\r?\n",
                     r"CI: no \(GITHUB_ACTIONS is not true, and no --ci\): what could not test "
                     r"the window is skipped, saying why\r?\n",
                     "Run: .*, in " + re.escape(windows)):
            self.assertRegex(run.report, "\n" + line, run)
        locale = environment["LANG"]
        if locale in WINE_CODE_PAGES:
            self.assertIn(f"\nCode pages: {WINE_CODE_PAGES[locale]}\n", run.report)

    def test_each_code_page_is_reported_and_its_programs_report_from_a_japanese_folder(self):
        # GoogleTest names its report in the ANSI code page, which on an
        # English Windows cannot write the bundle's Japanese folder.
        for locale, code_pages in WINE_CODE_PAGES.items():
            with self.subTest(locale):
                folder, windows = self.copy_of_bundle(f"code pages {locale}")
                run = Run(folder, windows, ["x64", "launcher_tests"],
                          env={"PERONTA_WINE_LANG": locale})
                self.assertEqual(run.exit_code, 0, run)
                self.assertEqual(run.summary()[1], 0, run)
                self.assertGreater(run.programs["x64/launcher_tests"][0], 0, run)
                self.assertIn(f"\nCode pages: {code_pages}\n", run.report)

    def test_the_code_pages_line_gives_the_system_locale_not_the_users(self):
        # Wine takes the system locale from LC_CTYPE and the user's from
        # LC_MESSAGES: an English Windows whose user reads Japanese.
        folder, windows = self.copy_of_bundle("user locale")
        run = Run(folder, windows, ["x64", "launcher_tests"],
                  wine=["env", "-u", "LC_ALL", "LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8",
                        "wine"])
        self.assertEqual(run.summary()[1], 0, run)
        self.assertIn(f"\nCode pages: {WINE_CODE_PAGES['en_US.UTF-8']}\n", run.report)

    def test_on_a_32_bit_windows_the_64_bit_part_is_skipped_with_its_reason(self):
        folder, _ = self.copy_of_bundle("32-bit")
        # That prefix has a drive C of its own; Z: is the Linux root in both.
        windows = "Z:" + str(folder).replace("/", "\\")
        run = Run(folder, windows, ["launcher_tests"], wine=win32_wine(ARGS.scripts), timeout=300)
        self.assertEqual(run.exit_code, 0, run)
        self.assertEqual(list(run.programs), ["x86/launcher_tests"], run)
        passed, failed, skipped = run.summary()
        self.assertEqual((passed, failed, skipped),
                         (run.programs["x86/launcher_tests"][0], 0,
                          1 + run.programs["x86/launcher_tests"][2]), run)
        self.assertRegex(run.report, r"\nWindows: Windows 10, ", run)
        reason = "a 32-bit Windows runs no 64-bit program"
        self.assertRegex(run.report, r"\nSystem: 32-bit \(x86\); the x86 test programs are "
                         r"32-bit, not under WOW64 \(a 32-bit Windows\); the x64 ones cannot run "
                         r"here \(" + reason + r"\)\r?\n", run)
        self.assertIn(f"  x64: skipped: {reason}", run.report)
        # Beside the summary, where the console leaves it.
        self.assertEqual(run.lines[-3:-1], [f"Not run: the x64 part ({reason})",
                                            f"Report: {windows}\\test-report.txt"], run)

    def test_run_tests_cmd_says_so_when_the_runner_wrote_no_report(self):
        # As where Smart App Control or Defender stops the unsigned runner:
        # it is not there, or a program in its place ends without a report.
        # A report of an earlier run does not stand for this one.
        for case, replace, env, code in (("runner gone", None, {}, None),
                                          ("runner ends early", ARGS.failing,
                                           {"PERONTA_FIXTURE_ENDS_EARLY": "1"}, 3)):
            with self.subTest(case):
                folder, windows = self.copy_of_bundle(case)
                (folder / "test_runner.exe").unlink()
                if replace:
                    shutil.copyfile(replace, folder / "test_runner.exe")
                (folder / "test-report.txt").write_text("an earlier run's report\n")
                run = Run(folder, windows, env=env)
                self.assertNotEqual(run.exit_code, 0, run)
                if code is not None:
                    self.assertEqual(run.exit_code, code, run)
                self.assertEqual(run.report, "", run)
                self.assertRegex(run.output, r"test_runner\.exe wrote no test-report\.txt \(exit "
                                 r"code \d+\)\.\r?\nIf it did not start at all, Windows may have "
                                 r"stopped it: Smart App Control", run)

    def test_failed_and_skipped_tests_are_counted_as_such(self):
        folder, windows = self.with_failing_program("failing")
        run = Run(folder, windows, ["x64", "launcher_tests"])
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (1, 1, 1), run)
        self.assertEqual(run.programs, {"x64/launcher_tests": (1, 1, 1)}, run)
        self.assertIn("    FAILED  Fixture.Fails: Expected equality of these values: / ", run.report)
        self.assertIn("    SKIPPED Fixture.Skips: skipped on purpose", run.report)

    def test_a_program_that_ends_without_its_report_fails(self):
        folder, windows = self.with_failing_program("ends early")
        run = Run(folder, windows, ["x64", "launcher_tests"],
                  env={"PERONTA_FIXTURE_ENDS_EARLY": "1"})
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (0, 1, 0), run)
        self.assertIn("launcher_tests itself: no test report", run.report)
        self.assertIn("(exit code 3;", run.report)

    def test_a_program_whose_report_passes_but_whose_exit_code_fails_fails(self):
        # As a crash in a global destructor, after the report is written.
        folder, windows = self.with_failing_program("fails after report")
        run = Run(folder, windows, ["x64", "launcher_tests"],
                  env={"PERONTA_FIXTURE_FAILS_AFTER_REPORT": "1"})
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (1, 1, 0), run)
        self.assertIn("  x64/launcher_tests: 1 passed, 1 failed, 0 skipped (exit code 3;",
                      run.report)
        self.assertIn("launcher_tests itself: an exit code its report does not explain", run.report)

    def test_a_part_the_bundle_does_not_have_fails(self):
        folder, windows = self.with_failing_program("typo")
        run = Run(folder, windows, ["x64", "launcher_tests", "launcher_test"])
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (1, 2, 1), run)
        self.assertIn("    FAILED  no such part: launcher_test\n", run.report)

    def test_a_program_inherits_its_standard_handles_only(self):
        # Python reads the runner's output through a pipe, as the workflow's
        # step does: a program holding it would keep that step open.
        folder, windows = self.with_failing_program("handles")
        run = Run(folder, windows, ["x64", "launcher_tests"])
        log = (folder / "results" / "x64" / "launcher_tests.log").read_text(encoding="utf-8",
                                                                          errors="replace")
        inherited = sorted(line for line in log.splitlines()
                           if line.startswith("inherited handle:"))
        self.assertEqual(inherited, ["inherited handle: character device, standard",
                                     "inherited handle: file, standard"], f"{log}\n{run}")

    def test_a_program_that_never_ends_is_ended_and_fails(self):
        folder, windows = self.with_failing_program("hangs")
        run = Run(folder, windows, ["x64", "launcher_tests"],
                  env={"PERONTA_FIXTURE_HANGS": "1", "PERONTA_TEST_TIMEOUT": "2"}, timeout=60)
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (0, 1, 0), run)
        self.assertIn("  x64/launcher_tests: 0 passed, 1 failed, 0 skipped (ended after 2 s;",
                      run.report)

    def scenario(self, folder, part, name):
        """The bundle's e2e.py on one scenario of a part, with the arguments
        the runner gives it (no --repo: the bundle has no project), in the
        Wine environment this test runs in."""
        files = folder / part
        release = sorted((files / "release").glob("*.zip"))
        self.assertEqual(len(release), 1, f"the {part} part's release zip")
        command = [sys.executable, str(folder / "e2e" / "e2e.py"), "--scenario", name,
                   "--exe", str(files / "program" / EXE_NAME),
                   "--probe", str(files / "probe" / "window_probe.exe"),
                   "--recorder", str(files / "tests" / "record_command_line.exe"),
                   "--archive", str(release[0]),
                   "--artifacts", str(folder / "results" / part / "e2e")]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              env=wine_environment(ARGS.scripts), timeout=240)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def test_release_zip_scenarios_pass_from_the_bundle_alone(self):
        folder, _ = self.copy_of_bundle("release zip")
        for part in PARTS:
            for name in ("release_zip_unpacked_into_a_japanese_folder",
                         "release_zip_on_a_windows_whose_code_page_is_not_japanese"):
                with self.subTest(f"{part}/{name}"):
                    code, output = self.scenario(folder, part, name)
                    self.assertEqual((code, output.strip().splitlines()[-1:]),
                                     (0, [f"passed {name}"]), output)
                    # The prefix's account is elevated: both run high.
                    self.assertIn("integrity levels: program high, probe high\n", output)

    def test_scenarios_that_read_silent_documentation_say_so(self):
        # The runner marks them in the report from this line; also where Wine
        # makes the 32-bit build's case a skip.
        folder, _ = self.copy_of_bundle("readings")
        for part in PARTS:
            for name, what in (("app_paths_name_of_a_64_bit_program", "which view of App Paths"),
                               ("shortcut_to_a_program_in_the_64_bit_program_files",
                                "which of a shortcut's link information")):
                with self.subTest(f"{part}/{name}"):
                    code, output = self.scenario(folder, part, name)
                    self.assertIn(code, (0, SKIP), output)
                    self.assertIn(f"\nreading: {what}", "\n" + output)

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
            code, output = self.scenario(folder, "x64", "escape_closes")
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

    def with_fake_python(self, copy, env=None, lock=200000, parts=("e2e",), failing=False):
        """A run of `parts` with the stand-in for py.exe on PATH (and with the
        failing program as x64's launcher_tests when `failing`), from a
        foreground lock timeout of `lock`, and the timeout it left."""
        folder, windows = (self.with_failing_program if failing else self.copy_of_bundle)(copy)
        launcher = self.work / f"py launcher {copy}"
        launcher.mkdir()
        shutil.copyfile(ARGS.fake_py, launcher / "py.exe")
        original = foreground_lock()
        try:
            foreground_lock(lock)
            run = Run(folder, windows, list(parts),
                      env={"WINEPATH": f"C:\\{self.name}\\py launcher {copy}", **(env or {})})
            left = foreground_lock()
        finally:
            foreground_lock(original)
        return folder, run, left

    def seen_by_scenarios(self, folder):
        """{part/scenario: the foreground lock timeout it saw}."""
        seen = {}
        for part in PARTS:
            for log in (folder / "results" / part / "e2e").glob("*.log"):
                found = re.search(r"foreground lock timeout: (\d+) ms", log.read_text("utf-8"))
                seen[f"{part}/{log.stem}"] = int(found.group(1)) if found else None
        return seen

    def test_scenarios_pass_fail_or_skip_as_python_answers(self):
        folder, run, left = self.with_fake_python("python")
        self.assertEqual(run.exit_code, 1, run)
        # Each build's part plays them with its own program.
        self.assertEqual(run.summary(), (2, 2, 2), run)
        for part in PARTS:
            self.assertIn(f"  {part}/e2e: 1 passed, 1 failed, 1 skipped (3 scenarios; integrity "
                          "level high)", run.report)
        self.assertIn("    FAILED  e2e.fails (exit code 1): foreground lock timeout: 0 ms / FAILED "
                      "fails: on purpose", run.report)
        self.assertIn("    SKIPPED e2e.skips: skipped: on purpose", run.report)
        # A scenario whose expectation is a reading of silent documentation.
        self.assertIn("\n    READING e2e.fails: its expectation is a reading of documentation "
                      "silent on what the fake py was never told; a failure there is a fact about "
                      "this Windows, not the program\n", run.report)
        # The levels a scenario saw, beside py's own.
        self.assertIn("  x64/e2e: 1 passed, 1 failed, 1 skipped (3 scenarios; integrity level "
                      "high)\n    integrity levels seen by the scenarios: program medium, probe "
                      "high\n", run.report)
        self.assertEqual(run.programs, {}, run)
        # Each scenario's files in a folder of its name, which the driver
        # adds to the runner's folder: the name once in the path.
        for part in PARTS:
            e2e = folder / "results" / part / "e2e"
            self.assertEqual(sorted(p.name for p in e2e.iterdir() if p.is_dir()),
                             ["fails", "passes", "skips"], part)
            self.assertEqual([str(p) for p in e2e.glob("*/*") if p.name == p.parent.name], [])
        # Lifted while they ran, and given back.
        self.assertEqual(self.seen_by_scenarios(folder),
                         {f"{part}/{name}": 0 for part in PARTS
                          for name in ("passes", "fails", "skips")})
        self.assertEqual(left, 200000, run)
        self.assertIn("\nForeground lock timeout: 200000 ms; 0 while the tests ran; given back "
                      "(200000 ms again)\n", run.report)

    def test_a_scenario_that_never_ends_is_ended_and_the_lock_given_back(self):
        folder, run, left = self.with_fake_python(
            "python hangs", env={"PERONTA_FAKE_PY_HANGS": "1", "PERONTA_TEST_TIMEOUT": "3"},
            lock=123456)
        self.assertEqual(run.summary(), (2, 2, 2), run)
        self.assertIn("    FAILED  e2e.fails (ended after 3 s): foreground lock timeout: 0 ms\n",
                      run.report)
        self.assertEqual(left, 123456, run)
        self.assertIn("\nForeground lock timeout: 123456 ms; 0 while the tests ran; given back "
                      "(123456 ms again)\n", run.report)

    def test_a_run_ended_with_ctrl_c_gives_the_lock_back(self):
        # On a terminal, which Wine makes the console the runner shares with
        # what it starts, as a user's console window is: Ctrl+C there while
        # a scenario runs ends the run, and its handler gives back the
        # timeout first.
        folder, windows = self.copy_of_bundle("ctrl c")
        launcher = self.work / "py launcher ctrl c"
        launcher.mkdir()
        shutil.copyfile(ARGS.fake_py, launcher / "py.exe")
        original = foreground_lock()
        try:
            foreground_lock(200000)
            # The runner itself: Wine's cmd ends at once on Ctrl+C, and its
            # terminal with it, where Windows' waits for the runner to end.
            command = [os.path.join(ARGS.scripts, "wine-run.sh"),
                       windows + "\\test_runner.exe", "x64", "e2e"]
            terminal = subprocess.Popen(
                ["script", "-qfec", shlex.join(command), "/dev/null"], stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=folder.parent,
                env={**os.environ, "WINEPATH": f"C:\\{self.name}\\py launcher ctrl c",
                     "PERONTA_FAKE_PY_HANGS": "1"})
            hanging = folder / "results" / "x64" / "e2e" / "fails.log"
            deadline = time.monotonic() + 120
            while not (hanging.exists() and "timeout" in hanging.read_text("utf-8", "replace")):
                self.assertLess(time.monotonic(), deadline, "the scenario did not start")
                time.sleep(0.2)
            seen = foreground_lock()
            terminal.stdin.write(b"\x03")
            terminal.stdin.flush()
            output = terminal.communicate(timeout=60)[0].decode("utf-8", "replace")
            left = foreground_lock()
        finally:
            foreground_lock(original)
        self.assertEqual(seen, 0, output)
        self.assertFalse((folder / "test-report.txt").exists(), output)
        self.assertEqual(left, 200000, output)

    def test_a_py_exe_beside_the_runner_or_in_the_current_folder_is_not_taken(self):
        # A program that happens to be named py.exe where the bundle is
        # unpacked, or where the console is, is no Python the user put on
        # PATH: the e2e part is skipped for want of one.
        folder, windows = self.copy_of_bundle("decoy py")
        shutil.copyfile(ARGS.fake_py, folder / "py.exe")
        shutil.copyfile(ARGS.fake_py, folder.parent / "py.exe")
        run = Run(folder, windows, ["e2e"])
        for part in PARTS:
            self.assertRegex(run.report,
                             rf"\n  {part}/e2e: skipped: no Python launcher \(py\.exe\)", run)

    def test_the_lock_is_lifted_before_the_first_test(self):
        # Windows lets only a process that may set the foreground change the
        # timeout: the runner does it at its start, before any test program.
        folder, run, left = self.with_fake_python("lifted first", parts=("x64", "launcher_tests",
                                                                         "e2e"), failing=True)
        log = (folder / "results" / "x64" / "launcher_tests.log").read_text("utf-8", "replace")
        self.assertIn("foreground lock timeout: 0 ms\n", log, run)
        self.assertEqual(left, 200000, run)

    def test_a_lock_windows_will_not_lift_is_named_to_the_scenarios(self):
        # As a Windows that refuses SPI_SETFOREGROUNDLOCKTIMEOUT: the runner's
        # stand-in for the call. The scenarios are told why, and the driver
        # skips those that need the foreground; on a person's PC that fails
        # nothing, on CI (GitHub Actions' variable, or --ci) the run.
        ci_failure = ("\n    FAILED  on CI ({}) the window must be tested, and the scenarios "
                      "could not take the foreground: the foreground lock timeout is 200000 ms "
                      "and Windows refused to set it to 0 (")
        for case, env, parts, ci in (
                ("PC", {}, ("e2e",), None),
                ("CI", {"GITHUB_ACTIONS": "true"}, ("e2e",), "GITHUB_ACTIONS is true"),
                ("--ci", {}, ("--ci", "e2e"), "--ci")):
            with self.subTest(case):
                folder, run, left = self.with_fake_python(
                    f"lock refused {case}", env={"PERONTA_TEST_REFUSE_FOREGROUND": "1", **env},
                    parts=parts)
                self.assertEqual(left, 200000, run)
                self.assertIn("\nForeground lock timeout: 200000 ms; Windows refused to set it "
                              "to 0 (", run.report)
                self.assertRegex(run.report, r"\), so the scenarios that need the foreground "
                                             r"were skipped\n")
                for part in PARTS:
                    for name in ("passes", "fails", "skips"):
                        text = (folder / "results" / part / "e2e" / f"{name}.log").read_text(
                            "utf-8")
                        self.assertIn("foreground locked: the foreground lock timeout is 200000 "
                                      "ms and Windows refused to set it to 0 (", text,
                                      f"{part}/{name}")
                        self.assertEqual("gui required: " in text, ci is not None, text)
                # Each part's stand-in scenario that fails, and on CI the lock once.
                self.assertEqual(run.exit_code, 1, run)
                self.assertEqual(run.summary(), (2, 2 if ci is None else 3, 2), run)
                if ci is None:
                    self.assertNotIn("FAILED  on CI", run.report)
                    self.assertIn("\nCI: no (", run.report)
                else:
                    self.assertIn(ci_failure.format(ci), run.report)
                    self.assertIn(f"\nCI: yes ({ci}): a run that could not test the window "
                                  "fails\n", run.report)
                    self.assertIn(f"gui required: on CI ({ci}) the window must be tested\n",
                                  (folder / "results" / "x64" / "e2e" / "passes.log")
                                  .read_text("utf-8"))

    def test_a_lock_already_at_0_is_no_lock(self):
        # As a machine where an earlier run left it at 0, or whose user set
        # it so: any program may take the foreground, so the scenarios are
        # told nothing, and on CI the run does not fail for it.
        folder, run, left = self.with_fake_python("lock at 0", env={"GITHUB_ACTIONS": "true"},
                                                  lock=0)
        self.assertEqual(left, 0, run)
        self.assertIn("\nForeground lock timeout: 0 ms, which lets any program take the "
                      "foreground; not changed\n", run.report)
        self.assertEqual(run.summary(), (2, 2, 2), run)
        for part in PARTS:
            text = (folder / "results" / part / "e2e" / "passes.log").read_text("utf-8")
            self.assertNotIn("foreground locked:", text, part)

    def test_on_ci_no_python_fails_the_run_saying_why(self):
        # Without py the window is not tested: a skip on a PC (above), a
        # failure on CI.
        folder, windows = self.copy_of_bundle("no python on CI")
        run = Run(folder, windows, ["e2e"], env={"GITHUB_ACTIONS": "true"})
        self.assertEqual(run.exit_code, 1, run)
        self.assertEqual(run.summary(), (0, 2, 0), run)
        for part in PARTS:
            self.assertRegex(run.report, rf"\n  {part}/e2e: FAILED, on CI the window must be "
                                         r"tested: no Python launcher \(py\.exe\)")

    def test_the_report_gives_the_displays_scaling(self):
        # LogPixels 144, as 150 % in Windows' settings, in a copy of the
        # prefix: a program of the shared one that started meanwhile would
        # see it too.
        with tempfile.TemporaryDirectory(prefix="peronta-bundle-dpi-") as scratch:
            prefix = Path(scratch) / "prefix"
            copy_prefix(wine_prefix(ARGS.scripts), prefix)
            env = {"WINEPREFIX": str(prefix)}
            folder = prefix / "drive_c" / self.name / "dpi" / self.top
            shutil.copytree(self.place("whole")[0], folder)
            try:
                subprocess.run([os.path.join(ARGS.scripts, "wine-run.sh"), "reg", "add",
                                "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                                "REG_DWORD", "/d", "144", "/f"], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60, check=True,
                               env={**os.environ, **env})
                # And long paths enabled, as a PC may have them.
                subprocess.run([os.path.join(ARGS.scripts, "wine-run.sh"), "reg", "add",
                                "HKLM\\SYSTEM\\CurrentControlSet\\Control\\FileSystem", "/v",
                                "LongPathsEnabled", "/t", "REG_DWORD", "/d", "1", "/f"],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                               check=True, env={**os.environ, **env})
                run = Run(folder, f"C:\\{self.name}\\dpi\\{self.top}", ["e2e"], env=env)
            finally:
                subprocess.run(["wineserver", "-k"], env={**os.environ, **env}, timeout=60,
                               stdin=subprocess.DEVNULL, capture_output=True)
        self.assertRegex(run.report, r"\nDisplay: \d+ x \d+ pixels, 144 dpi \(150 %\), at which "
                                     r"Windows scales the program: it declares no DPI awareness, "
                                     r"by GetDpiForSystem\n")
        self.assertIn("\nLong paths: LongPathsEnabled = 1\n", run.report)


def win32_environment(scripts):
    """A 32-bit Wine prefix beside the project's, of the same kind, made on
    first use and kept: a Windows with no WOW64, as a 32-bit Windows 10 is.
    On a desktop of scripts/with-display.sh, beside the prefix that the
    desktop's copies."""
    shared = Path(os.environ.get("PERONTA_PROJECT_PREFIX") or wine_prefix(scripts))
    prefix = shared.parent / f"{shared.name}-win32"
    return {"WINEPREFIX": str(prefix), "WINEARCH": "win32"}


def win32_wine(scripts):
    """The command that runs a Windows program in that prefix, which says it
    is a Windows 10."""
    env = win32_environment(scripts)
    command = ["env", *(f"{key}={value}" for key, value in env.items()),
               os.path.join(scripts, "wine-run.sh")]
    marker = Path(env["WINEPREFIX"]) / ".windows-10"
    if not marker.exists():
        subprocess.run(command + ["winecfg", "-v", "win10"], check=True, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=180)
        marker.touch()
    return command


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("bundle", "failing", "fake-py", "foreground-lock", "taker", "scripts"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--build", action="append", required=True, metavar="PART=DIR")
    ARGS, rest = parser.parse_known_args()
    ARGS.build = dict(item.split("=", 1) for item in ARGS.build)
    if not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY; run the tests through scripts/with-display.sh")
        return SKIP
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
