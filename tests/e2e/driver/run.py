"""One run of the program: its own folder and Data.txt, its start, the
probe's reports of its windows, the user's keys and clicks, and what it
started."""

import json
import shutil
import subprocess
import time
from pathlib import Path

from driver.environment import (PATIENCE, WINDOWS, WINE_FAILED_TO_START, run_probe,
                                windows_path, windows_program, with_wine_errors)
from driver.outcome import Failed, Skipped, check, check_equal
from driver.program import CAPTION


# The longest path, with its null, that Windows takes in the plain form
# where long paths are not enabled for the caller.
MAX_PATH = 260


class Run:
    """The program in a fresh folder of its own, started once."""

    def __init__(self, ctx, data, name="実行 フォルダー", exe=None, recorder_beside=False):
        """With `exe`, the program as it already stands in its folder, with
        the Data.txt beside it; otherwise a copy in a fresh folder `name`.
        With `recorder_beside`, the recorder is 記録.exe beside the program."""
        self.ctx = ctx
        self.env = ctx.env
        if exe is None:
            self.folder = ctx.workdir / name
            self.folder.mkdir(parents=True)
            self.exe = self.folder / ctx.exe.name
            shutil.copy2(ctx.exe, self.exe)
        else:
            self.exe = Path(exe)
            self.folder = self.exe.parent
        self.exe_win = windows_path(self.env, self.exe)
        self.data_path_win = self.exe_win.rsplit("\\", 1)[0] + "\\Data.txt"
        # Beside the program, or a Japanese name with a space in a folder
        # with a space.
        self.place_recorder(self.folder / "記録.exe" if recorder_beside
                            else ctx.workdir / "a b" / "記録 する.exe")
        if data is not None:
            (self.folder / "Data.txt").write_bytes(data(self) if callable(data) else data)
        self.process = None
        self.last_report = None

    def place_recorder(self, path):
        """Makes the run's recorder a copy of the test's recorder at `path`."""
        self.recorder = path
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(self.ctx.recorder, path)
        self.recorder_win = windows_path(self.env, path)
        self.recorder_log = path.with_suffix(".log")

    def command(self, row):
        """A command line for row `row`: quoted path with spaces, arguments, Japanese."""
        return f'"{self.recorder_win}" 行{row} "引数 {row} あいう" ｶﾅ'

    def entries(self, count):
        return [(f"項目 {row} ﾃｽﾄ", self.command(row)) for row in range(count)]

    # -- the program

    def start(self):
        # Started from another folder: the program must find Data.txt beside itself.
        cwd = self.ctx.workdir
        self.output = cwd / "program-output.txt"
        self.stdout = open(self.output, "wb")
        # On Windows by the path it is named by, given as the program's name
        # too: without it, "CreateProcessW" limits the program's part of the
        # command line to MAX_PATH characters.
        command, program = (([self.exe_win], self.exe_win) if WINDOWS
                            else (windows_program(self.exe), None))
        try:
            self.process = subprocess.Popen(
                command, executable=program, cwd=cwd, env=with_wine_errors(self.env),
                stdout=self.stdout, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        except OSError as refused:
            self.stdout.close()
            self.process = None
            # A Windows that starts no program from so deep a folder: no user
            # starts it there either, and nothing of it can be shown.
            if len(self.exe_win) >= MAX_PATH:
                raise Skipped(f"Windows starts no program at a path of {len(self.exe_win)} "
                              f"characters, past MAX_PATH ({refused}): {self.exe_win[:80]}…")
            raise Failed(f"Windows refused to start {self.exe_win} ({refused})")
        return self

    def exit_code(self, timeout=PATIENCE):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            report = self.probe("any", 1.0)
            shown = [w["caption"] for w in report["windows"] if w and w["visible"]] \
                if report else []
            raise Failed(f"the program did not end within {timeout} s; it shows {shown}")

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process:
            self.stdout.close()

    # -- the probe

    def probe(self, wait="any", timeout=PATIENCE, image=None):
        """One report of the program's top-level windows; None if it timed out.

        With `image`, the report on that program, met or not."""
        # The report goes through a file: a pipe would stay open as long as
        # any Wine service that this start happened to launch.
        out = self.ctx.artifacts / "probe-report.json"
        out.unlink(missing_ok=True)
        command = windows_program(self.ctx.probe, "--image", image or self.exe_win,
                                  "--wait", wait, "--timeout-ms", str(int(timeout * 1000)),
                                  "--out", windows_path(self.env, out))
        try:
            code, text, _ = run_probe(command, self.env, timeout + 30,
                                      self.ctx.artifacts / "probe-output.txt")
        except subprocess.TimeoutExpired:
            raise Failed(f"window_probe did not answer within {timeout + 30} s")
        check(code in (0, 3, None) and out.exists(),
              f"window_probe failed with exit code {code}: {text!r}")
        report = json.loads(out.read_bytes().decode("utf-8"))
        if image is not None:
            return report
        self.last_report = report
        self.ctx.save_json("last-report.json", report)
        return report if report["met"] else None

    def wait_for(self, wait, what, timeout=PATIENCE):
        report = self.probe(wait, timeout)
        if report is None and self.wine_failed_to_start():
            print("note: Wine did not start the program; again")
            self.stop()
            self.start()
            report = self.probe(wait, timeout)
        check(report is not None, f"timed out waiting for {what}")
        return report

    def wine_failed_to_start(self):
        """Whether the program ended before its first instruction, Wine's
        loader having failed (nothing of the program ran)."""
        return (not WINDOWS and self.process is not None and self.process.poll() is not None
                and WINE_FAILED_TO_START in self.output.read_bytes())

    def until(self, predicate, what, timeout=PATIENCE):
        """Probes until predicate(report) holds; gives that report."""
        deadline = time.monotonic() + timeout
        while True:
            report = self.probe("any", 5.0)
            if report is not None and predicate(report):
                return report
            if time.monotonic() >= deadline:
                raise Failed(f"timed out waiting for {what}")
            time.sleep(0.05)

    def until_in_front(self, predicate, what):
        """Probes until predicate(report) holds, for what only a window in
        front shows: where the foreground is known to be kept, once, and a
        skip when it does not hold."""
        locked = self.ctx.foreground_locked()
        try:
            return self.until(predicate, what, 0 if locked else PATIENCE)
        except Failed:
            if locked:
                raise Skipped(f"{what} needs the foreground, which Windows keeps: {locked}")
            raise

    def main_window(self, report):
        """The program's window, from a report; None if it has none."""
        for window in report["windows"]:
            if window and window["caption"] == CAPTION:
                return window
        return None

    def message_boxes(self, report):
        return [w for w in report["windows"]
                if w and w["visible"] and w["class"] == "#32770"
                and any(c["id"] == 0xFFFF and c["class"].lower() == "static"
                        for c in w["children"])]

    def shown(self, timeout=PATIENCE):
        """Waits for the window to show and take the focus; gives the report and the window."""
        self.wait_for("window", "the window to show", timeout)

        def settled(report):
            window = self.main_window(report)
            return window and window["focus"] != 0
        # Where the foreground is known to be kept, a window that has not
        # taken the focus yet never will: no waiting for it.
        patience = 0 if self.ctx.foreground_locked() else PATIENCE
        try:
            report = self.until(settled, "the window to take the focus", patience)
        except Failed as failure:
            # A window that never gets the foreground never gets the focus.
            # Asked for it once, as a user's click gives it: a Windows that
            # refuses it, or keeps the foreground lock, skips the scenario.
            last = self.probe("any", 5.0)
            window = last and self.main_window(last)
            if not window:
                raise Failed(f"{failure}: {self.ctx.foreground_holder()}")
            holder = self.ctx.foreground_holder()
            try:
                self.ctx.drive("--foreground", window["hwnd"],
                               what=f"the foreground to {window['caption']!r}")
            except Failed as refused:
                raise Failed(f"{failure}: {holder}; {refused}")
            report = self.until(settled, "the window to take the focus")
        self.ctx.tell_integrity(self.main_window(report)["hwnd"])
        return report, self.main_window(report)

    # -- the user

    def foreground_window(self):
        """Our window that has the foreground; gives it to our topmost window if
        another program took it, as a user would by clicking there."""
        report = self.probe("any", 5.0)
        check(report is not None, "the program is gone")
        ours = [w for w in report["windows"] if w and w["visible"]]
        check(ours, "the program shows no window")
        for window in ours:
            if window["hwnd"] == window["foreground"]:
                return window
        top = (self.message_boxes(report) or ours)[0]
        print(f"note: another window has the foreground; giving it to {top['caption']!r}")
        self.ctx.drive("--foreground", top["hwnd"], what=f"the foreground to {top['caption']!r}")
        return top

    def keys(self, *keys):
        """Types keys (xdotool's names: "Return", "alt+e") into our foreground window."""
        window = self.foreground_window()
        self.ctx.drive("--keys", window["hwnd"], *keys,
                       what=f"keys {' '.join(keys)} to {window['caption']!r}")

    def click(self, target, x, y, double=False):
        """A left click at a point of the screen, which must be on the window
        `target` (a report's window or control)."""
        name = target["text"] if "text" in target else target["caption"]
        self.ctx.drive("--click", target["hwnd"], x, y, *(["--double"] if double else []),
                       what=f"a click at ({x}, {y}) on {name!r}")

    # -- what was started

    def recorded(self):
        if not self.recorder_log.exists():
            return []
        return self.recorder_log.read_bytes().decode("utf-8").splitlines()

    def recorder_running(self):
        return bool(self.probe("any", 0, image=self.recorder_win)["processIds"])

    def check_nothing_started(self):
        # A started program exists from the moment its start returns, and has
        # written its log before it ends: so neither means none was started.
        check(not self.recorder_running(), "a program was started")
        check_equal(self.recorded(), [], "command lines started")

    def check_started(self, command):
        deadline = time.monotonic() + PATIENCE
        while not self.recorded() or self.recorder_running():
            check(time.monotonic() < deadline, f"the program never started {command!r}")
            time.sleep(0.05)
        check_equal(self.recorded(), [command], "command lines started")
