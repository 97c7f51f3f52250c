#!/usr/bin/python3
"""The e2e driver's own checks, with the real program and a stand-in window
(foreground_taker.exe) where the user's input must not go: nothing is typed,
clicked or photographed unless its target is the foreground window and, for
a click, the window at that point.

  driver_test.py --exe ペロンタ.exe --probe window_probe.exe
                 --recorder record_command_line.exe --taker foreground_taker.exe
                 --archive peronta-X.zip --artifacts DIR [--repo DIR]

Skips (77) without a display, as the scenarios do.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path
from unittest import mock

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver.checks import (centre, check_fatal_box, children, dismiss_fatal,  # noqa: E402
                           select_row, selection, three_entries)
from driver.context import FOREGROUND_LOCKED, Context  # noqa: E402
from driver.environment import (PATIENCE, PROBE_TRIES, WINDOWS, run_probe,  # noqa: E402
                                windows_path, windows_program)
from driver.outcome import GUI_REQUIRED, SKIP, Failed, Skipped  # noqa: E402
from driver.program import CAPTION  # noqa: E402
from scenarios.release_zip import release_zip_unpacked_into_a_japanese_folder  # noqa: E402
from scenarios.shell import folder_window  # noqa: E402
from scenarios.window import check_picture  # noqa: E402

ARGS = None
# The driver gives up on the foreground after this long here: the stand-in
# never lets go, so every wait is waited out.
REFUSED_AFTER = 3.0


class Taker:
    """foreground_taker.exe, running until the test ends."""

    def __init__(self, ctx, *mode):
        self.ctx = ctx
        self.log = ctx.artifacts / "taker.log"
        self.log.unlink(missing_ok=True)
        self.process = subprocess.Popen(
            windows_program(ARGS.taker, windows_path(ctx.env, self.log), *mode),
            env=ctx.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + PATIENCE
        while not self.lines():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError("the stand-in window did not show")
            time.sleep(0.05)
        self.hwnd = int(self.lines()[0].split()[1])

    def lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def input_received(self):
        return [line for line in self.lines() if not line.startswith("shown ")]

    def stop(self):
        if self.process.poll() is None:
            self.ctx.drive("--close", self.hwnd, what="closing the stand-in")
            try:
                self.process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class DriverTest(unittest.TestCase):
    def setUp(self):
        args = argparse.Namespace(exe=ARGS.exe, probe=ARGS.probe, recorder=ARGS.recorder,
                                  repo=ARGS.repo, archive=None, artifacts=ARGS.artifacts,
                                  scenario="driver." + self._testMethodName)
        self.ctx = Context(args)
        self.addCleanup(self.ctx.close)

    def taker(self, *mode):
        taker = Taker(self.ctx, *mode)
        self.addCleanup(taker.stop)
        return taker

    def program(self):
        run = self.ctx.run(three_entries).start()
        report, window = run.shown()
        return run, window

    def check_untouched(self, run):
        """The program still shows its window with no box and no row selected,
        and started nothing: no key or click reached it either."""
        report = run.probe("any", 5.0)
        self.assertTrue(run.running())
        self.assertEqual(run.message_boxes(report), [])
        self.assertEqual(selection(run, report), -1)
        run.check_nothing_started()

    def test_keys_stop_where_a_key_has_given_the_foreground_away(self):
        run, window = self.program()
        select_row(run, ["Down"], 0)
        # alt+s shows the version message, which takes the foreground: no key
        # after it may be typed into the box. The box comes a moment after
        # the key, so Up keys follow (harmless in the list, 40 ms apart) for
        # it to come before the Return does.
        with self.assertRaisesRegex(Failed, r"before the key (Up|Return): the foreground "
                                    r"window is window \d+ \(#32770 \"ﾊﾞｰｼﾞｮﾝ情報\" of process "):
            self.ctx.drive("--keys", window["hwnd"], "alt+s", *["Up"] * 25, "Return",
                           what="keys after alt+s")
        run.wait_for("message-box", "the version message to stay")
        run.keys("Return")
        run.wait_for("no-message-box", "the version message to close")
        run.keys("Escape")
        self.assertEqual(run.exit_code(), 0)

    def test_nothing_reaches_a_window_while_another_keeps_the_foreground(self):
        run, window = self.program()
        taker = self.taker("take")
        button = children(window)["シャットダウン(&S)"]
        x, y = centre(window, button)
        taken_back = (rf"could not bring window {window['hwnd']} \(PerontaDialog "
                      rf"\"{CAPTION}\" of process \d+ .*\) to the foreground: the foreground "
                      rf"window is window {taker.hwnd} \(ForegroundTaker \"前面を取る窓\" of "
                      r"process \d+ foreground_taker\.exe\), not .*; it was taken back")
        for action in (["--foreground", window["hwnd"]], ["--keys", window["hwnd"], "Down"],
                       ["--click", button["hwnd"], x, y],
                       ["--screenshot", window["hwnd"], windows_path(
                           self.ctx.env, self.ctx.artifacts / "refused.bmp")]):
            with self.subTest(action=action[0]):
                with self.assertRaisesRegex(Failed, taken_back):
                    self.ctx.drive(*action, what=action[0], timeout=REFUSED_AFTER)
        self.assertFalse((self.ctx.artifacts / "refused.bmp").exists())
        # A scenario's screenshot names its window, which must be in front.
        with self.assertRaisesRegex(Failed, taken_back):
            self.ctx.screenshot("refused.png", window)
        self.assertFalse((self.ctx.artifacts / "refused.png").exists())
        self.assertEqual(taker.input_received(), [])
        self.check_untouched(run)

    def test_a_refused_foreground_skips_after_one_alt_press_and_leaves_no_menu(self):
        # As a Windows that refuses SetForegroundWindow every time: the probe's
        # stand-in for the call, switched on for these probes only.
        run, window = self.program()
        taker = self.taker("take")
        button = children(window)["シャットダウン(&S)"]
        x, y = centre(window, button)
        self.ctx.env["PERONTA_TEST_REFUSE_FOREGROUND"] = "1"
        actions = (["--foreground", window["hwnd"]], ["--keys", window["hwnd"], "Down", "Return"],
                   ["--click", button["hwnd"], x, y],
                   ["--screenshot", window["hwnd"], windows_path(
                       self.ctx.env, self.ctx.artifacts / "refused.bmp")])
        for action in actions:
            with self.subTest(action=action[0]):
                with self.assertRaisesRegex(Skipped, rf"^Windows refused the foreground for "
                                            rf"{action[0]}: could not bring window "
                                            rf"{window['hwnd']} .*; Windows refused "
                                            r"SetForegroundWindow \(5\), also with the Alt key"):
                    self.ctx.drive(*action, what=action[0], timeout=REFUSED_AFTER)
        del self.ctx.env["PERONTA_TEST_REFUSE_FOREGROUND"]
        self.assertFalse((self.ctx.artifacts / "refused.bmp").exists())
        # One Alt press for each action, and nothing after it; a menu mode
        # that the press started is ended.
        received = taker.input_received()
        self.assertEqual([line for line in received if not line.startswith("menu mode")],
                         ["key 18"] * len(actions), received)
        menus = [line for line in received if line.startswith("menu mode")]
        self.assertEqual(menus, ["menu mode", "menu mode left"] * (len(menus) // 2), received)
        self.check_untouched(run)

    def test_a_program_refused_the_foreground_from_its_start_skips(self):
        # The stand-in holds the foreground before the program shows, and
        # Windows (the probe's stand-in for the call) refuses it to the probe.
        taker = self.taker("take")
        self.ctx.env["PERONTA_TEST_REFUSE_FOREGROUND"] = "1"
        run = self.ctx.run(three_entries).start()
        with self.assertRaisesRegex(Skipped, r"^Windows refused the foreground for the foreground "
                                    rf"to '{CAPTION}': could not bring window \d+ "):
            run.shown()
        del self.ctx.env["PERONTA_TEST_REFUSE_FOREGROUND"]
        self.assertEqual([line for line in taker.input_received()
                          if not line.startswith("menu mode")], ["key 18"])

    def test_a_foreground_the_runner_could_not_unlock_skips_before_any_input(self):
        run, window = self.program()
        taker = self.taker("take")
        button = children(window)["シャットダウン(&S)"]
        x, y = centre(window, button)
        os.environ[FOREGROUND_LOCKED] = "the foreground lock timeout is 200000 ms and so on"
        self.addCleanup(os.environ.pop, FOREGROUND_LOCKED)
        for what, action in (
                ("keys Down", lambda: self.ctx.drive("--keys", window["hwnd"], "Down",
                                                     what="keys Down")),
                ("a click at", lambda: run.click(button, x, y)),
                ("the foreground to", lambda: self.ctx.drive("--foreground", window["hwnd"],
                                                             what="the foreground to it")),
                ("a screenshot for locked\\.png", lambda: self.ctx.screenshot("locked.png",
                                                                              window))):
            with self.subTest(what):
                with self.assertRaisesRegex(Skipped, rf"^{what}.* needs the foreground, which "
                                            r"Windows keeps: the foreground lock timeout is "
                                            r"200000 ms"):
                    action()
        self.assertEqual(taker.input_received(), [])
        self.check_untouched(run)

    def test_what_does_not_take_the_foreground_under_a_kept_lock_skips_at_once(self):
        # The stand-in holds the foreground before the program shows: where
        # the runner could not lift the lock, neither the window nor a box
        # of the program will get it, and the scenario skips without
        # waiting for it first.
        taker = self.taker("take")
        os.environ[FOREGROUND_LOCKED] = "the foreground lock timeout is 200000 ms and so on"
        self.addCleanup(os.environ.pop, FOREGROUND_LOCKED)
        for what, skipped, step in (
                ("the window", rf"^the foreground to '{CAPTION}' needs the foreground, ",
                 lambda run: run.shown()),
                ("a box", r"^the failure report to take the foreground needs the foreground, ",
                 lambda run: check_fatal_box(run, run.wait_for("message-box", "the box"),
                                             run.data_path_win))):
            with self.subTest(what):
                run = self.ctx.run(three_entries if what == "the window" else None,
                                   name=what).start()
                if what == "a box":
                    run.wait_for("message-box", "the failure report")
                started = time.monotonic()
                with self.assertRaisesRegex(Skipped, skipped + r"which Windows keeps: "):
                    step(run)
                self.assertLess(time.monotonic() - started, PATIENCE / 2,
                                f"it waited for {what} to take the foreground")
                run.stop()
        self.assertEqual(taker.input_received(), [])

    def test_on_ci_a_refused_foreground_fails_saying_why(self):
        # The runner's word that a window which could not be tested fails:
        # there a run of skips would pass having tested nothing.
        run, window = self.program()
        self.taker("take")
        self.ctx.env["PERONTA_TEST_REFUSE_FOREGROUND"] = "1"
        os.environ[GUI_REQUIRED] = "on CI (GITHUB_ACTIONS is true) the window must be tested"
        self.addCleanup(os.environ.pop, GUI_REQUIRED)
        with self.assertRaisesRegex(Failed, r"^Windows refused the foreground for the "
                                    r"foreground to it: could not bring window .*; Windows "
                                    r"refused SetForegroundWindow \(5\), also with the Alt key "
                                    r"held; on CI \(GITHUB_ACTIONS is true\) the window must be "
                                    r"tested$"):
            self.ctx.drive("--foreground", window["hwnd"], what="the foreground to it",
                           timeout=REFUSED_AFTER)

    def test_a_click_on_a_busy_window_is_released_once_the_press_is_taken(self):
        # A button reads the button's state as it takes the press: a release
        # sent before then makes the press one that was never held.
        taker = self.taker("slow")
        listed = {w["hwnd"]: w for w in self.ctx.windows()}
        rect = listed[taker.hwnd]["windowRect"]
        self.ctx.drive("--click", taker.hwnd, rect["left"] + rect["width"] // 2,
                       rect["top"] + rect["height"] * 2 // 3, what="a click on the busy window")
        deadline = time.monotonic() + PATIENCE
        while "release" not in taker.input_received() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(taker.input_received(), ["press, the button held", "release"])

    def test_a_click_where_another_window_covers_the_target_is_not_made(self):
        run, window = self.program()
        button = children(window)["シャットダウン(&S)"]
        ox, oy = window["clientOrigin"]
        rect = button["rect"]
        left, top = ox + rect["left"], oy + rect["top"]
        taker = self.taker("cover", str(left), str(top), str(rect["width"]), str(rect["height"]))
        with self.assertRaisesRegex(Failed, rf"is window {taker.hwnd} \(ForegroundTaker "
                                    r"\"上に重なる窓\" of process \d+ foreground_taker\.exe\), "
                                    rf"not window {button['hwnd']} \(Button \"シャットダウン\(&S\)\""):
            run.click(button, left + rect["width"] // 2, top + rect["height"] // 2)
        self.assertEqual(taker.input_received(), [])
        self.check_untouched(run)

    def test_picture_checks_skip_where_the_system_stretches_the_window(self):
        # As Windows reports a display at 150 % to a program without DPI
        # awareness; Wine never stretches, so this is the report alone.
        self.ctx.display_report = {"dpi": 144, "scalePercent": 150, "programDpi": 96,
                                   "screen": [1280, 720], "physicalScreen": [1920, 1080],
                                   "stretched": True}
        with self.assertRaisesRegex(Skipped, r"^the display is at 150 % and the system "
                                    r"stretches the window"):
            check_picture(self.ctx, None, None)

    def test_a_folder_opened_as_a_tab_of_an_open_explorer_window_counts(self):
        # As Windows 11 may do it; Wine opens a window of its own. The window
        # lists as the probe gives them.
        def window(hwnd, caption, kind="CabinetWClass"):
            return {"hwnd": hwnd, "caption": caption, "class": kind}
        names = ("開く の フォルダー", "C:\\w\\開く の フォルダー")
        before = {1: "ダウンロード - エクスプローラー", 2: "メモ帳", 3: "開く の フォルダー"}
        for case, windows, expected in (
                ("a new window", [window(1, "ダウンロード"), window(9, "開く の フォルダー")],
                 (9, False)),
                ("a tab of window 1", [window(1, "開く の フォルダー - エクスプローラー")],
                 (1, True)),
                ("a tab, named by the whole path", [window(1, "C:\\w\\開く の フォルダー")],
                 (1, True)),
                ("not yet", [window(1, "ダウンロード - エクスプローラー")], (None, False)),
                ("no Explorer window", [window(2, "開く の フォルダー", "Notepad")],
                 (None, False)),
                ("showing it before the start", [window(3, "開く の フォルダー")],
                 (None, False))):
            with self.subTest(case):
                found, as_tab = folder_window(windows, before, names)
                self.assertEqual((found and found["hwnd"], as_tab), expected)

    def test_a_path_past_max_path_skips_where_long_paths_are_off(self):
        # As a Windows 11 with LongPathsEnabled 0; Wine reaches such paths.
        deep = "C:\\" + "\\".join(["z" * 50] * 5) + "\\Data.txt"
        self.assertIsNone(self.ctx.needs_long_path(deep))
        self.ctx.long_paths = False
        self.assertIsNone(self.ctx.needs_long_path("C:\\" + "z" * 255))
        with self.assertRaisesRegex(Skipped, r"^a path of 266 characters, past MAX_PATH, needs "
                                    r"LongPathsEnabled, which is 0 on this Windows: C:\\z"):
            self.ctx.needs_long_path(deep)

    def test_a_program_reached_through_a_link_is_found_and_named_as_started(self):
        # A link in its folder's path, as a junction or a subst drive is on
        # Windows, which Path.resolve() follows: the program is named by
        # the path it was started by, and found by it.
        real = self.ctx.workdir / "実 体"
        real.mkdir()
        shutil.copy2(ARGS.exe, real / Path(ARGS.exe).name)
        link = self.ctx.workdir / "リンク"
        link.symlink_to(real, target_is_directory=True)
        run = self.ctx.run(None, exe=link / Path(ARGS.exe).name).start()
        self.assertIn("\\リンク\\", run.data_path_win)
        check_fatal_box(run, run.wait_for("message-box", "the failure report"), run.data_path_win)
        dismiss_fatal(run)

    def test_the_probe_finds_the_program_by_any_name_of_its_file(self):
        # By the 8.3 form of its path, which Wine makes: another name of the
        # file than the one it was started by, as a short TEMP, a junction
        # or a subst drive gives on Windows.
        run, window = self.program()
        short = subprocess.run(["winepath", "-s", run.exe_win], env=self.ctx.env, text=True,
                               capture_output=True, stdin=subprocess.DEVNULL).stdout.strip()
        self.assertNotIn(short.lower(), ("", run.exe_win.lower()))
        self.assertEqual(run.probe("any", 5.0, image=short)["processIds"],
                         run.probe("any", 5.0)["processIds"], short)

    def test_a_start_windows_refuses_skips_past_max_path_and_fails_otherwise(self):
        # As a Windows that refuses to start the program (Python's OSError):
        # from a folder past MAX_PATH no user starts it either, so the
        # scenario skips saying so; elsewhere it fails with the reason.
        def refused(*arguments, **options):
            raise OSError(22, "The filename or extension is too long")
        deep = self.ctx.run(None, name="z" * 250)
        short = self.ctx.run(None, name="短い")
        with mock.patch("driver.run.subprocess.Popen", refused):
            with self.assertRaisesRegex(Skipped, r"^Windows starts no program at a path of \d+ "
                                        r"characters, past MAX_PATH \(.*too long\): "):
                deep.start()
            with self.assertRaisesRegex(Failed, r"^Windows refused to start .*\\短い\\.* \(.*"
                                        r"too long\)$"):
                short.start()

    def test_a_notepad_open_before_a_scenario_is_left_open(self):
        # Notepad as the user left it; the scenario starts another through
        # the sample's first row, and closes that one only.
        before = self.ctx.windows_of("notepad.exe")
        users = subprocess.Popen(windows_program("notepad.exe"), env=self.ctx.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(users.wait)
        self.addCleanup(users.kill)
        own = self.ctx.new_windows_of("notepad.exe", before, "the user's Notepad")
        self.ctx.archive = Path(ARGS.archive)
        release_zip_unpacked_into_a_japanese_folder(self.ctx)
        self.assertEqual(self.ctx.new_windows_of("notepad.exe", before, None), own)
        self.assertIsNone(users.poll(), "the user's Notepad ended")

    def test_wine_failing_the_probe_is_told_from_the_probe_failing(self):
        # Stand-ins for a probe: each start appends a line to `starts`.
        starts = self.ctx.artifacts / "starts"

        def probe(*lines_then_code):
            starts.unlink(missing_ok=True)
            script = "; ".join(f"printf '%s\\n' '{line}' >&2" for line in lines_then_code[:-1])
            return ["sh", "-c", f"echo >> '{starts}'; {script}; exit {lines_then_code[-1]}"]

        def started():
            return len(starts.read_text().splitlines())

        # Wine failed before the probe's first instruction: tried again.
        failed_start = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data"
        code, _, errors = run_probe(probe(failed_start, 1), self.ctx.env, 10)
        self.assertEqual((code, started()), (1, PROBE_TRIES), errors)
        # Wine crashed in the exit after the probe had returned: its code is lost.
        crash = "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion failed!"
        self.assertEqual(run_probe(probe(crash, 127), self.ctx.env, 10)[0], None)
        self.assertEqual(started(), 1)
        # The probe's own answers, and any other end, as they are.
        for code in (0, 2, 3, 1, 127):
            with self.subTest(code=code):
                self.assertEqual(run_probe(probe("err:x", code), self.ctx.env, 10)[0], code)
                self.assertEqual(started(), 1)

    def test_the_display_is_read_as_the_prefix_has_it(self):
        # The project's prefix: a 1024x768 desktop at 96 dpi, which Wine never
        # stretches.
        self.assertEqual(self.ctx.display(), {
            "dpi": 96, "scalePercent": 100, "programDpi": 96, "screen": [1024, 768],
            "physicalScreen": [1024, 768], "stretched": False})


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("exe", "probe", "recorder", "taker", "archive", "artifacts"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--repo")
    ARGS, rest = parser.parse_known_args()
    ARGS.artifacts = str(Path(ARGS.artifacts))
    if not WINDOWS and not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY; run the tests through scripts/with-display.sh")
        return SKIP
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
