"""The Context of one scenario: its arguments, artifacts and work folder, its
runs of the program, and window_probe's actions on the whole desktop (the
windows, screenshots, the display)."""

import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from driver.environment import (PATIENCE, WINDOWS, run_probe, wine_environment, windows_path,
                                windows_program)
from driver.outcome import Failed, Skipped, check, untested
from driver.run import Run

# Set by the bundle's runner when Windows kept the foreground lock: then no
# window of ours may take the foreground, and the actions that need it are
# skipped before any input is sent.
FOREGROUND_LOCKED = "PERONTA_FOREGROUND_LOCKED"
NEEDS_FOREGROUND = ("--foreground", "--keys", "--click", "--screenshot")


class Context:
    def __init__(self, args):
        self.exe = Path(args.exe)
        self.probe = Path(args.probe)
        self.recorder = Path(args.recorder)
        self.repo = Path(args.repo) if args.repo else None
        self.archive = Path(args.archive) if args.archive else None
        self.artifacts = Path(args.artifacts) / args.scenario
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.workdir = self.artifacts / "work"
        self.workdir.mkdir(parents=True)
        self.env = dict(os.environ) if WINDOWS else wine_environment(self.repo)
        self.runs = []
        self.shot_origin = (0, 0)
        self.display_report = None
        self.code_pages_reports = {}
        self.integrity_told = False
        self.long_paths = None  # whether this Windows has long paths enabled, once read

    def run(self, data, **options):
        run = Run(self, data, **options)
        self.runs.append(run)
        return run

    def drive(self, *arguments, what, out=False, timeout=PATIENCE, env=None):
        """Runs one of window_probe's actions as the user (see window_driver.cpp);
        fails saying `what` could not be done. With `out`, gives its report.
        `timeout` bounds the driver's waits for the foreground and the pointer;
        `env`, where given, is the environment instead of the scenario's."""
        env = env or self.env
        locked = self.foreground_locked()
        if locked and arguments[0] in NEEDS_FOREGROUND and str(arguments[1]) != "0":
            raise Skipped(f"{what} needs the foreground, which Windows keeps: {locked}")
        report = self.artifacts / "driver-report.json"
        report.unlink(missing_ok=True)
        command = windows_program(self.probe, *map(str, arguments),
                                  "--timeout-ms", str(int(timeout * 1000)))
        if out:
            command += ["--out", windows_path(env, report)]
        try:
            code, stdout, errors = run_probe(command, env, timeout + 30)
        except subprocess.TimeoutExpired:
            raise Failed(f"window_probe did not answer within {timeout + 30} s for {what}")
        # The driver says why it did not do it on standard output, as
        # {"error": ...}; with the exit code lost, that alone tells.
        if code != 0 and (code is not None or stdout.strip()):
            try:
                answer = json.loads(stdout.decode("utf-8"))
                why = answer["error"]
            except (ValueError, KeyError, TypeError):
                answer, why = {}, f"{stdout!r} {errors[-2000:]!r}"
            if answer.get("refused"):
                # Not the program's fault, and nothing more is sent.
                raise untested(f"Windows refused the foreground for {what}: {why}")
            raise Failed(f"could not do {what}: window_probe {' '.join(map(str, arguments))} "
                         f"ended with {code}: {why}")
        if not out:
            return None
        check(report.exists(), f"window_probe wrote no report for {what}: {errors[-2000:]!r}")
        return json.loads(report.read_bytes().decode("utf-8"))

    def foreground_locked(self):
        """Why the bundle's runner says that no window of ours may take the
        foreground, or None."""
        return os.environ.get(FOREGROUND_LOCKED) or None

    def windows(self):
        """Every visible top-level window on the desktop, of any program."""
        return self.drive("--windows", what="the list of windows", out=True)["windows"]

    def foreground_holder(self):
        """Which window has the foreground, as the driver names windows."""
        listed = self.drive("--windows", what="the list of windows", out=True)
        for w in listed["windows"]:
            if w["hwnd"] == listed["foreground"]:
                program = re.split(r"[\\/]", w["image"])[-1]
                return (f"the foreground window is window {w['hwnd']} ({w['class']} "
                        f"\"{w['caption']}\" of process {w['processId']} {program})")
        return f"the foreground window is window {listed['foreground']}, which shows nothing"

    def needs_long_path(self, path):
        """Skips the scenario where the Windows path `path` is past MAX_PATH
        and this Windows has LongPathsEnabled at 0 (Windows 11's default):
        then neither Python nor the program may reach it."""
        if len(path) < 260 or self.long_paths_enabled():
            return
        raise Skipped(f"a path of {len(path)} characters, past MAX_PATH, needs "
                      "LongPathsEnabled, which is 0 on this Windows: " + path[:80] + "…")

    def long_paths_enabled(self):
        """LongPathsEnabled under HKLM\\SYSTEM\\CurrentControlSet\\Control\\FileSystem
        on Windows; Wine reaches such paths whatever it says."""
        if self.long_paths is None:
            self.long_paths = True
            if WINDOWS:
                import winreg
                try:
                    with winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE,
                                        r"SYSTEM\CurrentControlSet\Control\FileSystem") as key:
                        self.long_paths = winreg.QueryValueEx(key, "LongPathsEnabled")[0] == 1
                except OSError:
                    self.long_paths = False
        return self.long_paths

    def reading(self, what):
        """Says that the scenario's expectation is a reading of documentation
        that is silent on `what`: the bundle's report marks the scenario so,
        and a failure there is then a fact about that Windows."""
        print(f"reading: {what}", flush=True)

    def tell_integrity(self, hwnd):
        """Says once the integrity levels of the program that shows window
        `hwnd` and of the probe: input reaches no window of a higher level,
        and the bundle's report gives them."""
        if self.integrity_told:
            return
        listed = self.drive("--windows", what="the list of windows", out=True)
        program = next((w["integrity"] for w in listed["windows"] if w["hwnd"] == hwnd), None)
        if program is not None:
            self.integrity_told = True
            print(f"integrity levels: program {program}, probe {listed['probeIntegrity']}",
                  flush=True)

    def windows_of(self, program):
        """The handles of the visible top-level windows of `program` (a file
        name such as notepad.exe), whichever process shows them."""
        return {w["hwnd"] for w in self.windows()
                if re.split(r"[\\/]", w["image"])[-1].lower() == program.lower()}

    def new_windows_of(self, program, before, what):
        """The windows of `program` that are not among `before`; with `what`,
        waits for one to appear, failing with `what` when none does."""
        deadline = time.monotonic() + PATIENCE
        while True:
            new = [w for w in self.windows() if w["hwnd"] not in before
                   and re.split(r"[\\/]", w["image"])[-1].lower() == program.lower()]
            if new or what is None:
                return new
            if time.monotonic() >= deadline:
                already = (f"; {len(before)} window(s) of {program} were open before, and it "
                           "may have shown itself in one of them (close them and run again)"
                           if before else "")
                raise Failed(f"timed out waiting for {what}: no new window of {program}{already}")
            time.sleep(0.2)

    def close_window(self, window):
        """Asks a window to close (WM_CLOSE), as its close box does, and waits
        until it is gone."""
        self.drive("--close", window["hwnd"], what=f"closing {window['caption']!r}")
        deadline = time.monotonic() + PATIENCE
        while any(w["hwnd"] == window["hwnd"] for w in self.windows()):
            check(time.monotonic() < deadline, f"{window['caption']!r} did not close")
            time.sleep(0.2)

    def display(self):
        """The display's scaling, read once (window_probe --display)."""
        if self.display_report is None:
            self.display_report = self.drive("--display", what="the display's scaling", out=True)
        return self.display_report

    def code_pages(self, env=None):
        """{"ansi": N, "oem": M}: the code pages a program started with `env`
        (the scenario's by default) runs with, which under Wine follow its
        locale (window_probe --code-pages)."""
        env = env or self.env
        key = (env.get("LANG"), env.get("LC_ALL"))
        if key not in self.code_pages_reports:
            self.code_pages_reports[key] = self.drive("--code-pages", what="the code pages",
                                                      out=True, env=env)
        return self.code_pages_reports[key]

    def desktop_origin(self):
        """Where the screen's point (0, 0) is in the last screenshot."""
        return self.shot_origin

    def screenshot(self, name, window=None):
        """The screen as the user sees it, taken by the system (BitBlt), with
        `window` (a report's) in front: the driver brings it there, and fails
        when it cannot. Without `window`, the screen as it is."""
        from PIL import Image
        path = self.artifacts / name
        bitmap = path.with_suffix(".bmp")
        report = self.drive("--screenshot", window["hwnd"] if window else 0,
                            windows_path(self.env, bitmap),
                            what=f"a screenshot for {name}", out=True)
        with Image.open(bitmap) as image:
            image.save(path)
        bitmap.unlink()
        self.shot_origin = (-report["origin"][0], -report["origin"][1])
        return Image.open(path)

    def save_image(self, name, image):
        image.save(self.artifacts / name)

    def save_json(self, name, value):
        (self.artifacts / name).write_text(json.dumps(value, ensure_ascii=False, indent=1))

    def close(self):
        for run in self.runs:
            run.stop()
