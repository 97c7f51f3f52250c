#!/usr/bin/python3
"""End-to-end scenarios of the real program, on Windows or under Wine.

Each scenario copies the program into a fresh folder with its own Data.txt,
starts it, waits for its window with window_probe (which reads the window
from inside the program's UI thread), drives it with real keys and clicks
that window_probe sends through the system (SendInput), and checks what a
user sees or gets: the window, the message boxes, the programs started
(copies of a recorder that logs its own command line) and the exit code.

  e2e.py --list
  e2e.py --scenario NAME --exe ペロンタ.exe --probe window_probe.exe
         --recorder record_command_line.exe --artifacts DIR [--repo DIR]
         [--archive peronta-X.zip]

On Windows the programs run directly, with Windows' own paths; the shell
scenarios register their keys under HKCU for the run. Elsewhere they run
under Wine, which needs an X display with the project's Wine prefix
(scripts/with-display.sh gives both): with --repo the prefix of that
project's scripts/wine-env.sh, else the Wine environment the driver was
started in (WINEPREFIX and the rest, as with-display.sh exports them).
Without DISPLAY a scenario skips. Exit code 0 passed, 1 failed, 77 skipped (the
reason on standard output). Writes files only under the artifacts folder
(and, through the programs it starts, the temporary folder); the shell
scenarios' registry keys are removed when they end, pass or fail.
"""

import argparse
import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

SKIP = 77
# Natively on Windows; otherwise the programs run under Wine.
WINDOWS = sys.platform == "win32"
CAPTION = "プログラムの強制終了"
VERSION_TITLE = "ﾊﾞｰｼﾞｮﾝ情報"
VERSION_TEXT = "ペロンタver2.0\r作者：ドムナス\rあってもなくてもいい、\rいわゆるジョークソフトです。"
BUTTON_CAPTIONS = ["終了(&E)", "シャットダウン(&S)", "キャンセル"]

# Window and control styles the checks read.
WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
WS_THICKFRAME = 0x00040000
WS_MAXIMIZEBOX = 0x00010000
WS_VSCROLL = 0x00200000
WS_TABSTOP = 0x00010000
BS_TYPEMASK = 0x0F
BS_PUSHBUTTON = 0
BS_DEFPUSHBUTTON = 1
LBS_SORT = 0x0002
LBS_MULTIPLESEL = 0x0008
LBS_OWNERDRAWFIXED = 0x0010
LBS_OWNERDRAWVARIABLE = 0x0020
LBS_NOINTEGRALHEIGHT = 0x0100
LBS_MULTICOLUMN = 0x0200
LBS_EXTENDEDSEL = 0x0800
LBS_NOSEL = 0x4000

# How long to wait for what follows a step at once: a window, a focus change,
# a started program. The Wine unit tests run beside these scenarios and slow
# every answer while they do, so the bound has room; a passing run never
# waits it out, since nothing here waits to see that something does not
# happen.
PATIENCE = 30.0

NAVY = (0, 0, 51)
MAGENTA = (255, 0, 255)


class Failed(Exception):
    pass


class Skipped(Exception):
    """The scenario cannot run on this system or without an input; the reason."""


def check(condition, message):
    if not condition:
        raise Failed(message)


def check_equal(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


# ---------------------------------------------------------------- environment


def wine_environment(repo):
    """The environment of scripts/wine-env.sh, with the prefix made if need be;
    without the project, the Wine environment this driver was started in."""
    if repo is None:
        if "WINEPREFIX" not in os.environ:
            raise Skipped("under Wine the scenarios need --repo (for scripts/wine-env.sh) "
                          "or the Wine environment of scripts/with-display.sh")
        return dict(os.environ)
    script = f'source "{repo}/scripts/wine-env.sh" && wine_prefix_ready && env -0'
    out = subprocess.run(["bash", "-c", script], check=True, capture_output=True).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    return env


def windows_program(program, *arguments):
    """The command that runs a Windows program here: under Wine, a 64-bit one
    given by its file with the 64-bit loader, as scripts/wine-env.sh's
    wine_loader chooses."""
    if WINDOWS:
        return [str(program), *arguments]
    loader = "wine"
    if Path(program).is_file() and exe_bits(program) == 64:
        loader = shutil.which("wine64") or "/usr/lib/wine/wine64"
    return [loader, str(program), *arguments]


def system_program(bits, name, *arguments):
    """The command that runs a program of the system's own (notepad.exe) in
    its 32-bit or 64-bit form: the probe reads windows only inside a process
    of its own bitness, which is the program's under test."""
    if WINDOWS:
        root = os.environ["SystemRoot"]
        if bits == 32:
            folder = "SysWOW64" if os.path.isdir(os.path.join(root, "SysWOW64")) else "System32"
        else:
            # A 32-bit Python reaches the 64-bit System32 as Sysnative.
            folder = "System32" if sys.maxsize > 2**32 else "Sysnative"
        return [os.path.join(root, folder, name), *arguments]
    # Debian's wine starts a system program in its 32-bit form; wine64 in its 64-bit one.
    loader = "wine" if bits == 32 else (shutil.which("wine64") or "/usr/lib/wine/wine64")
    return [loader, name, *arguments]


def with_wine_errors(env):
    """The environment for window_probe and the program: under Wine with
    Wine's own errors shown, so that one that never got to run says why."""
    return env if WINDOWS else dict(env, WINEDEBUG="err+all")


# Wine's 64-bit loader now and then, under load, fails before a program's
# first instruction, or crashes in the C library's exit after the program
# has returned; seen here about once in a thousand starts of window_probe.
# Neither says anything of what the probe or the program would have done.
WINE_FAILED_TO_START = b"wine: failed to map the shared user data"
WINE_CRASHED_AT_EXIT = b"Inconsistency detected by ld.so: dl-fini.c"
PROBE_TRIES = 3


def run_probe(command, env, timeout, output=None):
    """Runs window_probe: (exit code, standard output, standard error), the
    output into the file `output` when given (then standard error is in it
    too). A start that Wine itself failed is tried again, since nothing of
    the probe ran; an exit code that Wine lost after the probe had returned
    is None."""
    for attempt in range(PROBE_TRIES):
        if output is None:
            done = subprocess.run(command, env=with_wine_errors(env), capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=timeout)
            code, out, errors = done.returncode, done.stdout, done.stderr
        else:
            with open(output, "wb") as file:
                code = subprocess.run(command, env=with_wine_errors(env), stdout=file,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                      timeout=timeout).returncode
            out = errors = Path(output).read_bytes()
        if code in (0, 2, 3) or WINDOWS:
            return code, out, errors
        if WINE_CRASHED_AT_EXIT in errors:
            return None, out, errors
        if WINE_FAILED_TO_START not in errors or attempt + 1 == PROBE_TRIES:
            return code, out, errors
        print(f"note: Wine did not start window_probe ({errors.strip()[-200:]!r}); again")


def windows_path(env, path):
    """The Windows name of a path: on Windows itself, else through the prefix's drive links."""
    path = Path(path).resolve()
    if WINDOWS:
        return str(path)
    dosdevices = Path(env["WINEPREFIX"]) / "dosdevices"
    best = None
    for link in dosdevices.glob("?:"):
        try:
            target = link.resolve()
        except OSError:
            continue
        if path == target or target in path.parents:
            if best is None or len(target.parts) > len(best[1].parts):
                best = (link.name.upper(), target)
    check(best is not None, f"no Wine drive holds {path}")
    drive, target = best
    rest = path.relative_to(target).parts
    return drive + "\\" + "\\".join(rest)


def data_file(entries):
    """Data.txt as the program reads it: cp932, CR LF after every line."""
    lines = [line for entry in entries for line in entry]
    return b"".join(line.encode("cp932") + b"\r\n" for line in lines)


# ---------------------------------------------------------------- one run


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
        self.process = subprocess.Popen(
            windows_program(self.exe), cwd=cwd, env=with_wine_errors(self.env),
            stdout=self.stdout, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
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
        try:
            report = self.until(settled, "the window to take the focus")
        except Failed as failure:
            # A window that never gets the foreground never gets the focus.
            raise Failed(f"{failure}: {self.ctx.foreground_holder()}")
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


# ---------------------------------------------------------------- helpers


def children(window):
    """The list and the three buttons, by what they are; fails if one is missing."""
    found = {}
    for child in window["children"]:
        if child["class"].lower() == "listbox":
            found["list"] = child
        elif child["class"].lower() == "button" and child["text"] in BUTTON_CAPTIONS:
            found[child["text"]] = child
    for name in ["list", *BUTTON_CAPTIONS]:
        check(name in found, f"the window has no {name}; children: "
              f"{[(c['class'], c['text']) for c in window['children']]}")
    return found


def selection(run, report):
    return children(run.main_window(report))["list"]["list"]["selection"]


def starts_row_zero(run):
    """Shows the window, starts the first row with Enter, and sees the program end."""
    run.start()
    run.shown()
    select_row(run, ["Down"], 0)
    run.keys("Return")
    check_equal(run.exit_code(), 0, "exit code")


def select_row(run, keys, row):
    """Presses keys in the list and waits until row `row` is selected."""
    run.keys(*keys)
    run.until(lambda r: run.main_window(r) and selection(run, r) == row,
              f"row {row} to be selected after {' '.join(keys)}")


def default_buttons(window):
    return [c["text"] for c in window["children"]
            if c["class"].lower() == "button" and c["style"] & BS_TYPEMASK == BS_DEFPUSHBUTTON]


def check_version_box(run, report, main):
    boxes = run.message_boxes(report)
    check_equal(len(boxes), 1, "message boxes shown")
    box = boxes[0]
    check_equal(box["caption"], VERSION_TITLE, "message box title")
    check_message_box_shape(box)
    text = [c for c in box["children"] if c["id"] == 0xFFFF][0]["text"]
    check_equal(text, VERSION_TEXT, "message box text")
    check_equal(box["owner"], main["hwnd"], "message box owner")
    check(not run.main_window(report)["enabled"], "the window takes input under its message box")


def check_message_box_shape(box):
    # Wine gives the icon's Static the id 1088, Windows another: the probe
    # reports an icon for every icon Static.
    icons = [c["icon"] for c in box["children"] if "icon" in c]
    check_equal(icons, ["hand"], "message box icon")
    buttons = [c["text"] for c in box["children"]
               if c["class"].lower() == "button" and c["visible"]]
    check_equal(buttons, ["OK"], "message box buttons")


def check_fatal_box(run, report, mentions):
    boxes = run.message_boxes(report)
    check_equal(len(boxes), 1, "message boxes shown")
    check_message_box_shape(boxes[0])
    text = [c for c in boxes[0]["children"] if c["id"] == 0xFFFF][0]["text"]
    # A long path or command line comes in lines of the box's width.
    check(unbroken(mentions) in unbroken(text),
          f"the failure report {text!r} does not name {mentions!r}")
    # The user must be able to answer it straight away.
    run.until(lambda r: any(b["hwnd"] == b["foreground"] for b in run.message_boxes(r)),
              "the failure report to take the foreground")
    run.ctx.screenshot("failure-report.png", run.message_boxes(report)[0])
    return text


def unbroken(text):
    """A box's text without its line breaks (CR)."""
    return text.replace("\r", "")


def dismiss_fatal(run):
    run.keys("Return")
    code = run.exit_code()
    check(code != 0, "the program reported a failure but ended with exit code 0")


# ---------------------------------------------------------------- scenarios

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


def three_entries(run):
    return data_file([("メモ帳", run.command(0)), ("レジストリ エディタ", run.command(1)),
                      ("コマンド プロンプト", run.command(2))])


@scenario
def window_layout(ctx):
    run = ctx.run(three_entries).start()
    report, window = run.shown()
    check_equal(window["clientWidth"], 368, "client width")
    check_equal(window["clientHeight"], 236, "client height")
    style = window["style"]
    check(style & WS_CAPTION == WS_CAPTION, "the window has no title bar")
    check(not style & WS_THICKFRAME, "the window's border is sizable")
    check(not style & WS_MAXIMIZEBOX, "the window has a maximize box")
    check(window["visible"] and window["enabled"], "the window is not visible and enabled")
    check(window["bigIcon"] or window["smallIcon"], "the window has no icon")

    controls = [(c["class"].lower(), c["text"]) for c in window["children"]]
    check_equal(controls, [("listbox", "")] + [("button", t) for t in BUTTON_CAPTIONS],
                "controls in Z (tab) order")
    found = children(window)
    places = {"終了(&E)": (11, 200), "シャットダウン(&S)": (130, 200), "キャンセル": (249, 200)}
    for caption, (left, top) in places.items():
        button = found[caption]
        rect = button["rect"]
        check_equal((rect["left"], rect["top"], rect["width"], rect["height"]),
                    (left, top, 109, 21), f"{caption} position and size")
        check(button["style"] & BS_TYPEMASK in (BS_PUSHBUTTON, BS_DEFPUSHBUTTON),
              f"{caption} is not a push button")
        check(button["style"] & WS_TABSTOP, f"{caption} is not a tab stop")
        check(button["visible"] and button["enabled"], f"{caption} is not visible and enabled")
        check_equal(button["font"], {"face": "MS UI Gothic", "height": -12, "width": 0,
                                     "weight": 400, "italic": False, "underline": False,
                                     "strikeOut": False, "charSet": 128}, f"{caption} font")

    menu = found["list"]
    rect = menu["rect"]
    check_equal((rect["left"], rect["top"], rect["width"]), (12, 8, 343), "list position and width")
    rows = menu["list"]
    border = rect["height"] - rows["clientHeight"]
    check(rect["height"] <= 124, f"the list is {rect['height']} pixels high, more than 124")
    check(rows["clientHeight"] % rows["itemHeight"] == 0,
          f"the list shows a cut-off row: {rows['clientHeight']} pixels for rows of "
          f"{rows['itemHeight']}")
    check(rect["height"] > 124 - rows["itemHeight"],
          f"the list is {rect['height']} pixels high, trimmed by more than one row")
    check(border >= 0, "the list's client area is higher than the list")
    for flag, name in [(LBS_SORT, "sorted"), (LBS_MULTIPLESEL, "multiple selection"),
                       (LBS_EXTENDEDSEL, "extended selection"), (LBS_NOSEL, "no selection"),
                       (LBS_MULTICOLUMN, "multi-column"), (LBS_NOINTEGRALHEIGHT,
                                                           "not of integral height"),
                       (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE, "owner-drawn")]:
        check(not menu["style"] & flag, f"the list is {name}")
    check(menu["style"] & WS_TABSTOP, "the list is not a tab stop")
    check_equal(rows["rows"], ["メモ帳", "レジストリ エディタ", "コマンド プロンプト"], "list rows")
    check_equal(rows["selection"], -1, "selected row at start")

    check_equal(window["focus"], menu["hwnd"], "focus at start (the list)")
    check_equal(window["foreground"], window["hwnd"], "foreground window")
    check_equal(window["defId"], found["終了(&E)"]["id"], "DM_GETDEFID")
    check_equal(default_buttons(window), ["終了(&E)"], "buttons drawn as default")
    run.keys("Escape")
    check_equal(run.exit_code(), 0, "exit code")


@scenario
def window_picture(ctx):
    run = ctx.run(three_entries).start()
    report, window = run.shown()
    shot = ctx.screenshot("window.png", window)
    # The window with a margin of desktop, the picture for the documentation.
    ox, oy = ctx.desktop_origin()
    rect = window["windowRect"]
    left, top = ox + rect["left"] - 12, oy + rect["top"] - 12
    ctx.save_image("window-frame.png", shot.crop((left, top, left + rect["width"] + 24,
                                                  top + rect["height"] + 24)))
    run.keys("Escape")
    check_equal(run.exit_code(), 0, "exit code")
    check_picture(ctx, shot, window)


def check_picture(ctx, shot, window):
    """The warning text in its rows, the face colour around it, no magenta.
    Skips where the system stretches the window: its pixels are then not
    the program's own."""
    display = ctx.display()
    if display["stretched"]:
        raise Skipped(f"the display is at {display['scalePercent']} % and the system stretches "
                      "the window of a program without DPI awareness, so a screenshot does not "
                      "show the program's own pixels; the checklist covers this by eye")
    ox, oy = ctx.desktop_origin()
    left, top = ox + window["clientOrigin"][0], oy + window["clientOrigin"][1]
    client = shot.crop((left, top, left + 368, top + 236)).convert("RGB")
    ctx.save_image("client.png", client)
    face = tuple(window["buttonFace"])
    pixels = client.load()
    navy = [(x, y) for y in range(236) for x in range(368) if pixels[x, y] == NAVY]
    check(len(navy) > 300, f"only {len(navy)} pixels of the warning text's navy show")
    outside = [(x, y) for x, y in navy if not (18 <= x <= 340 and 152 <= y <= 186)]
    check(not outside, f"navy pixels outside the warning text's place, e.g. {outside[:5]}")
    magenta = [(x, y) for y in range(236) for x in range(368) if pixels[x, y] == MAGENTA]
    check(not magenta, f"the picture's transparent magenta shows, e.g. {magenta[:5]}")
    list_bottom = 8 + children(window)["list"]["rect"]["height"]
    for y in range(list_bottom, 152):
        row = {pixels[x, y] for x in range(368)}
        check_equal(row, {face}, f"colours of client row {y}, between the list and the text")


@scenario
def list_scrolls_with_30_entries(ctx):
    run = ctx.run(lambda r: data_file(r.entries(30))).start()
    report, window = run.shown()
    check_equal((window["clientWidth"], window["clientHeight"]), (368, 236), "client size")
    menu = children(window)["list"]
    check_equal(len(menu["list"]["rows"]), 30, "list rows")
    check(menu["rect"]["height"] <= 124, "the list grew")
    check(menu["style"] & WS_VSCROLL, "the list has no vertical scroll bar")
    check(menu["list"]["verticalScrollBar"]["visible"], "the list's scroll bar is hidden")
    shot = ctx.screenshot("window-30-entries.png", window)
    run.keys("Escape")
    check_equal(run.exit_code(), 0, "exit code")
    check_picture(ctx, shot, window)


def starts_row_1(ctx, keys):
    run = ctx.run(three_entries).start()
    run.shown()
    select_row(run, ["Down", "Down"], 1)
    run.keys(*keys)
    check_equal(run.exit_code(), 0, "exit code")
    run.check_started(run.command(1))


@scenario
def enter_starts_selected_row(ctx):
    starts_row_1(ctx, ["Return"])


@scenario
def alt_e_starts_selected_row(ctx):
    starts_row_1(ctx, ["alt+e"])


@scenario
def end_enter_starts_row_99_of_100(ctx):
    run = ctx.run(lambda r: data_file(r.entries(100))).start()
    report, window = run.shown()
    check_equal(len(children(window)["list"]["list"]["rows"]), 100, "list rows")
    # With no selection, the first End only selects the caret row.
    select_row(run, ["End", "End"], 99)
    run.keys("Return")
    check_equal(run.exit_code(), 0, "exit code")
    run.check_started(run.command(99))


def click_button(run, window, caption):
    button = children(window)[caption]
    rect = button["rect"]
    ox, oy = window["clientOrigin"]
    run.click(button, ox + rect["left"] + rect["width"] // 2,
              oy + rect["top"] + rect["height"] // 2)


@scenario
def mouse_selects_and_clicks_end(ctx):
    run = ctx.run(three_entries).start()
    report, window = run.shown()
    found = children(window)
    menu = found["list"]
    border = (menu["rect"]["height"] - menu["list"]["clientHeight"]) // 2
    ox, oy = window["clientOrigin"]
    row_y = oy + menu["rect"]["top"] + border + menu["list"]["itemHeight"] * 2 + 4
    # Double-clicking a row only selects it.
    run.click(menu, ox + menu["rect"]["left"] + 40, row_y, double=True)
    run.until(lambda r: run.main_window(r) and selection(run, r) == 2, "row 2 to be selected")
    check(run.running(), "a double click in the list ended the program")
    run.check_nothing_started()
    click_button(run, window, "終了(&E)")
    check_equal(run.exit_code(), 0, "exit code")
    run.check_started(run.command(2))


@scenario
def enter_without_selection_starts_nothing(ctx):
    run = ctx.run(three_entries).start()
    run.shown()
    run.keys("Return")
    # The list's answer to Down comes after Enter has been handled.
    select_row(run, ["Down"], 0)
    check(run.running(), "Enter with no row selected ended the program")
    run.check_nothing_started()
    run.keys("Escape")
    check_equal(run.exit_code(), 0, "exit code")
    run.check_nothing_started()


def closes_without_starting(ctx, close):
    run = ctx.run(three_entries).start()
    report, window = run.shown()
    select_row(run, ["Down"], 0)
    close(run, window)
    check_equal(run.exit_code(), 0, "exit code")
    run.check_nothing_started()


@scenario
def keys_reach_the_copy_brought_forward(ctx):
    """Two copies of the program, each in its own folder: the second to start
    takes the foreground; the first, brought forward again as a user would,
    answers its own keys, and the second is left as it was."""
    first = ctx.run(three_entries, name="一つ目").start()
    first.shown()
    second = ctx.run(three_entries, name="二つ目").start()
    report, window = second.shown()
    check_equal(window["foreground"], window["hwnd"], "the foreground after the second start")
    select_row(first, ["Down"], 0)
    check_equal(selection(second, second.probe()), -1, "the second copy's selected row")
    first.keys("Escape")
    check_equal(first.exit_code(), 0, "the first copy's exit code")
    check(second.running(), "Escape in the first copy ended the second")
    second.keys("Escape")
    check_equal(second.exit_code(), 0, "the second copy's exit code")
    first.check_nothing_started()


@scenario
def escape_closes(ctx):
    closes_without_starting(ctx, lambda run, window: run.keys("Escape"))


@scenario
def alt_f4_closes(ctx):
    closes_without_starting(ctx, lambda run, window: run.keys("alt+F4"))


@scenario
def enter_on_cancel_closes(ctx):
    closes_without_starting(ctx, lambda run, window: run.keys("Tab", "Tab", "Tab", "Return"))


@scenario
def close_box_closes(ctx):
    def click_close_box(run, window):
        check(window["style"] & WS_SYSMENU, "the window has no close box")
        rect, metrics, box = window["windowRect"], window["metrics"], window["closeBox"]
        if box:
            # Where Windows says it draws it (its themes draw wider buttons).
            x, y = box["left"] + box["width"] // 2, box["top"] + box["height"] // 2
        else:
            check(not WINDOWS, "Windows did not say where the close box is")
            # Wine draws the close box at the right end of the caption, inside the frame.
            x = rect["left"] + rect["width"] - metrics["fixedFrameWidth"] - \
                metrics["captionButtonWidth"] // 2 - 1
            y = rect["top"] + metrics["fixedFrameHeight"] + metrics["captionHeight"] // 2
        run.click(window, x, y)
    closes_without_starting(ctx, click_close_box)


@scenario
def version_message(ctx):
    run = ctx.run(three_entries).start()
    report, window = run.shown()
    select_row(run, ["Down"], 0)
    for press in range(2):
        run.keys("alt+s")
        report = run.wait_for("message-box", "the version message")
        check_version_box(run, report, window)
        if press == 0:
            ctx.screenshot("version-message.png", run.message_boxes(report)[0])
        run.keys("Return")
        report = run.wait_for("no-message-box", "the version message to close")
        after = run.main_window(report)
        check(after and after["visible"] and after["enabled"],
              "the window is not back after the version message")
        check_equal(selection(run, report), 0, "selected row after the version message")
        check(after["focus"] in [c["hwnd"] for c in after["children"]],
              "no control has the focus after the version message")
    run.check_nothing_started()
    run.keys("Escape")
    check_equal(run.exit_code(), 0, "exit code")


@scenario
def enter_on_shutdown_shows_message(ctx):
    run = ctx.run(three_entries).start()
    run.shown()
    select_row(run, ["Down", "Down"], 1)
    run.keys("Tab", "Tab")
    report = run.until(lambda r: run.main_window(r)["focus"] ==
                       children(run.main_window(r))["シャットダウン(&S)"]["hwnd"],
                       "the focus to reach シャットダウン")
    window = run.main_window(report)
    run.keys("Return")
    report = run.wait_for("message-box", "the version message")
    check_version_box(run, report, window)
    run.check_nothing_started()
    run.keys("Return")
    report = run.wait_for("no-message-box", "the version message to close")
    check_equal(selection(run, report), 1, "selected row after the version message")
    run.keys("Escape")
    check_equal(run.exit_code(), 0, "exit code")
    run.check_nothing_started()


@scenario
def tab_order_and_default_button(ctx):
    run = ctx.run(three_entries).start()
    report, window = run.shown()
    found = children(window)
    steps = [("終了(&E)", "終了(&E)"), ("シャットダウン(&S)", "シャットダウン(&S)"),
             ("キャンセル", "キャンセル"), ("list", "終了(&E)")]
    for focus, default in steps:
        run.keys("Tab")
        hwnd = found[focus]["hwnd"]

        def arrived(r):
            w = run.main_window(r)
            return w["focus"] == hwnd and default_buttons(w) == [default]
        try:
            report = run.until(arrived, f"focus on {focus}")
        except Failed:
            w = run.main_window(run.last_report)
            names = {c["hwnd"]: c["text"] or c["class"] for c in w["children"]}
            raise Failed(f"after Tab expected focus on {focus} with {default} default; got "
                         f"focus on {names.get(w['focus'], w['focus'])}, default "
                         f"{default_buttons(w)}")
    check_equal(run.main_window(report)["defId"], found["終了(&E)"]["id"],
                "DM_GETDEFID with the focus back on the list")
    run.keys("Escape")
    check_equal(run.exit_code(), 0, "exit code")


@scenario
def empty_list_and_mouse_buttons(ctx):
    run = ctx.run(b"").start()
    report, window = run.shown()
    check_equal(children(window)["list"]["list"]["rows"], [], "list rows")
    click_button(run, window, "シャットダウン(&S)")
    report = run.wait_for("message-box", "the version message")
    check_version_box(run, report, window)
    run.keys("Return")
    run.wait_for("no-message-box", "the version message to close")
    click_button(run, window, "キャンセル")
    check_equal(run.exit_code(), 0, "exit code")


@scenario
def starts_a_program_named_without_path_or_extension(ctx):
    # Found in the program's own folder, as Windows looks there first, and
    # ".exe" added: what a user may write for a helper put beside it.
    command = "記録 同じ フォルダー"
    run = ctx.run(data_file([("横の プログラム", command)]), recorder_beside=True)
    starts_row_zero(run)
    run.check_started(command)


# Notepad's encodings: its default UTF-8 (no mark), UTF-8 with a mark, and
# the two UTF-16s, with the byte-order marks it writes.
NOTEPAD_ENCODINGS = [("utf-8", b""), ("utf-8", b"\xef\xbb\xbf"), ("utf-16-le", b"\xff\xfe"),
                     ("utf-16-be", b"\xfe\xff")]


@scenario
def data_file_in_each_encoding_notepad_saves(ctx):
    """Names and a command line that cp932 cannot hold come through whole."""
    for codec, mark in NOTEPAD_ENCODINGS:
        def entries(run):
            return [("メモ帳", run.command(0)),
                    ("한국어 Ελληνικά 😀", f'"{run.recorder_win}" 😀 "한국어 Ελληνικά"')]

        def data(run):
            lines = [line for entry in entries(run) for line in entry]
            return mark + "".join(line + "\r\n" for line in lines).encode(codec)

        run = ctx.run(data, name=f"{codec} {len(mark)}").start()
        report, window = run.shown()
        check_equal(children(window)["list"]["list"]["rows"],
                    [name for name, _ in entries(run)], f"list rows of {codec}, mark {mark!r}")
        select_row(run, ["Down", "Down"], 1)
        run.keys("Return")
        check_equal(run.exit_code(), 0, "exit code")
        run.check_started(entries(run)[1][1])
        run.recorder_log.unlink()


def unpacked_release(ctx, folder_name):
    """The release zip, unpacked into a new folder of the work folder as a
    user unpacks it: the program's folder, and the sample's names and command
    lines as the zip holds them. The zip alone, as the test bundle has it."""
    if ctx.archive is None:
        raise Skipped("needs the release zip (--archive)")
    check(ctx.archive.exists(), f"no release zip at {ctx.archive}")
    target = ctx.workdir / folder_name
    with zipfile.ZipFile(ctx.archive) as archive:
        archive.extractall(target)
    folder = target / "ペロンタ"
    lines = (folder / "Data.txt").read_bytes().decode("utf-8-sig").split("\r\n")
    return folder, lines[0:-1:2], lines[1::2]


@scenario
def release_zip_unpacked_into_a_japanese_folder(ctx):
    """The zip as a user gets it: unpacked, its exe started where it landed,
    the sample's rows shown, and the sample's first row starting Notepad."""
    folder, names, commands = unpacked_release(ctx, "ダウンロード した ファイル")
    run = ctx.run(None, exe=folder / "ペロンタ.exe")
    # The sample's first command line names Notepad. A Notepad may be open
    # already, and Windows 11's may show the new one in a process that was
    # running: so a new window is what shows it started, and only that one
    # is closed afterwards.
    program = commands[0]
    before = ctx.windows_of(program)
    run.start()
    report, window = run.shown()
    check_equal(children(window)["list"]["list"]["rows"], names, "list rows")
    ctx.screenshot("unpacked-release.png", window)
    select_row(run, ["Down"], 0)
    run.keys("Return")
    check_equal(run.exit_code(), 0, "exit code")
    for started in ctx.new_windows_of(program, before, f"{program} to start"):
        ctx.close_window(started)


# A Windows whose ANSI code page is not Japanese's: an English one (1252), or
# one set to UTF-8 for all programs. Wine takes a program's code page from the
# locale it starts in, so the prefix and its server stay as they are.
NOT_JAPANESE = {"LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}


def not_japanese(run):
    """The run, to be started in the English locale."""
    run.env = dict(run.env, **NOT_JAPANESE)
    return run


def edit_text(report, windows):
    """The text of the edit control of the report's window that is one of
    `windows` (handles), or None."""
    for window in report["windows"] if report else []:
        if window and window["hwnd"] in windows:
            for child in window["children"]:
                if child["class"].lower() == "edit":
                    return child["text"]
    return None


@scenario
def release_zip_on_a_windows_whose_code_page_is_not_japanese(ctx):
    """The zip on an English Windows: the sample's names show as written in
    the list, and Notepad shows the guide as written."""
    if WINDOWS:
        # Windows takes the code page from the system, not from the program's
        # environment: the checklist in docs/windows.md covers this there.
        raise Skipped("the ANSI code page of a Windows is the system's own; see the checklist")
    folder, names, _ = unpacked_release(ctx, "Downloads")

    # A name in cp932, as the sample once shipped, reads as something else
    # here: the code page really is not 932.
    control = not_japanese(ctx.run(data_file([("メモ帳", "notepad.exe")]), name="cp932")).start()
    report, window = control.shown()
    check(children(window)["list"]["list"]["rows"] != ["メモ帳"],
          "a name in cp932 read as Japanese: the code page is still 932")
    control.keys("Escape")
    check_equal(control.exit_code(), 0, "exit code of the cp932 run")

    run = not_japanese(ctx.run(None, exe=folder / "ペロンタ.exe")).start()
    report, window = run.shown()
    check_equal(children(window)["list"]["list"]["rows"], names, "list rows")
    ctx.screenshot("not-japanese.png", window)
    run.keys("Escape")
    check_equal(run.exit_code(), 0, "exit code")

    guide = folder / "お読みください.txt"
    before = ctx.windows_of("notepad.exe")
    notepad = subprocess.Popen(system_program(exe_bits(ctx.exe), "notepad.exe",
                                              windows_path(run.env, guide)),
                               cwd=ctx.workdir, env=run.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        shown_in = ctx.new_windows_of("notepad.exe", before, "Notepad to show the guide")
        deadline = time.monotonic() + PATIENCE
        while not (shown := edit_text(run.probe("any", 5.0, image="notepad.exe"),
                                      {w["hwnd"] for w in shown_in})):
            check(time.monotonic() < deadline, "Notepad did not show the guide")
            time.sleep(0.2)
        ctx.screenshot("guide-in-notepad.png", shown_in[0])
        # As the zip holds it: each build's zip has its own guide.
        written = guide.read_bytes().decode("utf-8-sig")
        check("@VERSION@" not in written, "the guide's version is not filled in")
        check_equal(shown, written, "the guide in Notepad")
    finally:
        # Only the Notepad this run started.
        for window in ctx.new_windows_of("notepad.exe", before, None):
            ctx.close_window(window)
        try:
            notepad.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            notepad.kill()
            notepad.wait()


def fails_at_start(ctx, data, mentions):
    run = ctx.run(data).start()
    report = run.wait_for("message-box", "the failure report")
    check(not any(w and w["visible"] and w["caption"] == CAPTION for w in report["windows"]),
          "the window showed although Data.txt could not be read")
    check_fatal_box(run, report, mentions(run))
    run.check_nothing_started()
    dismiss_fatal(run)
    run.check_nothing_started()


@scenario
def missing_data_file(ctx):
    fails_at_start(ctx, None, lambda run: run.data_path_win)


@scenario
def data_file_ends_inside_pair(ctx):
    fails_at_start(ctx, lambda r: data_file([("一", r.command(0))]) + "二\r\n".encode("cp932"),
                   lambda run: run.data_path_win)


def fails_on_start(ctx, command, mentions):
    run = ctx.run(lambda r: data_file([("正しい", r.command(0)), ("壊れた", command(r))])).start()
    run.shown()
    select_row(run, ["Down", "Down"], 1)
    run.keys("Return")
    report = run.wait_for("message-box", "the failure report")
    text = check_fatal_box(run, report, mentions(run))
    run.check_nothing_started()
    dismiss_fatal(run)
    run.check_nothing_started()
    return text


@scenario
def empty_command_line(ctx):
    fails_on_start(ctx, lambda r: "", lambda run: "選んだ項目のコマンドラインが空です。")


@scenario
def missing_program(ctx):
    def command(run):
        return f'"{run.recorder_win.rsplit(chr(92), 1)[0]}\\ない.exe" 引数'
    fails_on_start(ctx, command, command)


@scenario
def too_long_command_line(ctx):
    # Handed to the system, a command line this long takes minutes to fail:
    # each prefix that ends at a space is tried as the program's name.
    def command(run):
        missing = f'{run.recorder_win.rsplit(chr(92), 1)[0]}\\ない プログラム'
        return (missing + " 引数" * 100000)[:200000]
    text = fails_on_start(ctx, command, lambda run: "コマンドラインが長すぎます (200,000 文字)")
    check("ない プログラム 引数 引数" in unbroken(text) and "…" in text,
          f"the failure report does not quote the command line's head: {text!r}")
    check(len(text) < 1000, f"the failure report is {len(text)} characters long")


@contextlib.contextmanager
def registered(ctx, trees, view64=False):
    """Registry keys for the duration, as {root: {subkey or "": {value name
    or "": data}}}, each root a path below the hive ("Software\\Classes\\x").
    On Windows under HKCU, which the shell honours without administrator
    rights; under Wine under HKLM of the prefix, as Wine's shell reads
    associations and App Paths from there only. With `view64`, under HKLM in
    its 64-bit view alone, the one a 64-bit installer writes (on Windows
    that needs an elevated prompt). Each root is removed with all below it
    afterwards, even when the scenario fails, and first, after a killed
    run."""
    hive = "HKEY_CURRENT_USER" if WINDOWS and not view64 else "HKEY_LOCAL_MACHINE"
    # Each root in the other view too is removed, so that only the one asked
    # for holds it.
    views = ["/reg:64", "/reg:32"] if view64 else [None]

    def import_reg(name, body, view=views[0]):
        path = ctx.artifacts / name
        text = "Windows Registry Editor Version 5.00\r\n\r\n" + body
        path.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
        done = subprocess.run(windows_program("reg", "import", windows_path(ctx.env, path),
                                              *([view] if view else [])),
                              env=ctx.env, capture_output=True, stdin=subprocess.DEVNULL)
        if done.returncode != 0 and WINDOWS and view64 and not elevated():
            raise Skipped("registering under HKLM needs an elevated prompt")
        check(done.returncode == 0, f"reg import {name} failed: {done.stderr!r}")

    def quoted(text):
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'

    removal = "".join(f"[-{hive}\\{root}]\r\n\r\n" for root in trees)
    for view in views:
        import_reg("unregister.reg", removal, view)
    try:
        import_reg("register.reg", "".join(
            f"[{hive}\\{root}{chr(92) + subkey if subkey else ''}]\r\n" + "".join(
                f"{'@' if name == '' else quoted(name)}={quoted(data)}\r\n"
                for name, data in values.items()) + "\r\n"
            for root, subkeys in trees.items() for subkey, values in subkeys.items()))
        yield
    finally:
        for view in views:
            import_reg("unregister.reg", removal, view)


def elevated():
    """Whether this Windows process runs elevated (with an administrator's
    full token)."""
    import ctypes
    return bool(ctypes.windll.shell32.IsUserAnAdmin())


def starts_through_the_shell(ctx, name, line, started):
    """終了 on `line`, which only the shell opens, starts the recorder with
    what `started(run)` says, and the dialog closes."""
    run = ctx.run(lambda r: data_file([("シェル で 開く", line(r))]), name=name)
    run.recorder_log.unlink(missing_ok=True)
    starts_row_zero(run)
    run.check_started(started(run))


@scenario
def shell_opens_what_the_run_box_opens(ctx):
    # Each run puts the recorder at the same place, which the keys name.
    recorder_folder = ctx.workdir / "a b"
    recorder_folder.mkdir()
    recorder = windows_path(ctx.env, recorder_folder) + "\\記録 する.exe"
    opens = f'"{recorder}" "%1"'
    document_folder = ctx.workdir / "文書 の フォルダー"
    document_folder.mkdir()
    (document_folder / "予定 表.perontae2e").write_bytes(b"memo\r\n")
    document = windows_path(ctx.env, document_folder) + "\\予定 表.perontae2e"
    url = "peronta-e2e:予定/1"
    app_paths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ペロンタe2e記録.exe"
    command = "shell\\open\\command"
    with registered(ctx, {
            "Software\\Classes\\peronta-e2e": {"": {"URL Protocol": ""}, command: {"": opens}},
            "Software\\Classes\\.perontae2e": {"": {"": "PerontaE2e.Document"}},
            "Software\\Classes\\PerontaE2e.Document": {command: {"": opens}},
            app_paths: {"": {"": recorder}}}):
        starts_through_the_shell(ctx, "URL", lambda r: url, lambda r: f'"{recorder}" "{url}"')
        # Unquoted, though it holds spaces.
        starts_through_the_shell(ctx, "文書", lambda r: document,
                                 lambda r: f'"{recorder}" "{document}"')
        # Wine's shell finds an App Paths name only with its ".exe";
        # Windows' also without it, as its Run box does.
        starts_through_the_shell(ctx, "App Paths", lambda r: "ペロンタe2e記録.exe 登録 名",
                                 lambda r: f'"{recorder}" 登録 名')
        if WINDOWS:
            starts_through_the_shell(ctx, "App Paths 名前 だけ", lambda r: "ペロンタe2e記録 登録 名",
                                     lambda r: f'"{recorder}" 登録 名')


# ------------------------------------------- what a 64-bit Windows shows each build

IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_MACHINE_I386 = 0x14C


def exe_bits(path):
    """64 or 32: the machine its PE header names."""
    data = Path(path).read_bytes()
    header = int.from_bytes(data[0x3C:0x40], "little")
    check(data[header:header + 4] == b"PE\0\0", f"{path} is no PE file")
    machine = int.from_bytes(data[header + 4:header + 6], "little")
    check(machine in (IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_I386),
          f"{path} is for machine {machine:#x}")
    return 64 if machine == IMAGE_FILE_MACHINE_AMD64 else 32


@scenario
def app_paths_name_of_a_64_bit_program(ctx):
    """A name that only the 64-bit view of App Paths holds, as a 64-bit
    installer registers it for all users (excel, chrome): the 64-bit build
    opens it. On Windows the 32-bit one is shown the 32-bit view, where it is
    not, and reports it as not found, as its guide says."""
    if exe_bits(ctx.exe) == 32 and not WINDOWS:
        raise Skipped("Wine's 32-bit shell also finds a name that only the 64-bit view holds, "
                      "which Windows' does not: only Windows shows the 32-bit build's case")
    recorder_folder = ctx.workdir / "a b"
    recorder_folder.mkdir()
    recorder = windows_path(ctx.env, recorder_folder) + "\\記録 する.exe"
    name = "ペロンタe2e64記録.exe"
    app_paths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name
    with registered(ctx, {app_paths: {"": {"": recorder}}}, view64=True):
        if exe_bits(ctx.exe) == 64:
            starts_through_the_shell(ctx, "64", lambda r: name + " 登録 名",
                                     lambda r: f'"{recorder}" 登録 名')
        else:
            text = fails_on_start(ctx, lambda r: name + " 登録 名",
                                  lambda r: f"コマンドライン: {name} 登録 名\r\r")
            for part in ("「ファイル名を指定して実行」と同じ方法でも開けませんでした。\r",
                         "(エラー 2)"):
                check(part in text, f"the failure report {text!r} does not say {part!r}")


def shortcut_bytes(target, as_written):
    """A shortcut (.lnk) to an ASCII path `target`, written as Windows writes
    one to a program under a folder that a variable names: the path in its
    link information, and `as_written` (with the variable) in its block of
    environment variables, which the shell expands when it opens the link."""
    show_normal = 1
    has_link_info, is_unicode, has_exp_string = 0x2, 0x80, 0x200
    header = (b"\x4c\0\0\0" + bytes.fromhex("0114020000000000c000000000000046") +
              (has_link_info | is_unicode | has_exp_string).to_bytes(4, "little") +
              (0x20).to_bytes(4, "little") + bytes(24) + bytes(4) + bytes(4) +
              show_normal.to_bytes(4, "little") + bytes(2) + bytes(10))
    fixed_drive = 3
    volume = ((0x11).to_bytes(4, "little") + fixed_drive.to_bytes(4, "little") +
              bytes(4) + (0x10).to_bytes(4, "little") + b"\0")
    base = target.encode("ascii") + b"\0"
    volume_offset = 0x1C
    base_offset = volume_offset + len(volume)
    suffix_offset = base_offset + len(base)
    words = [suffix_offset + 1, 0x1C, 1, volume_offset, base_offset, 0, suffix_offset]
    link_info = b"".join(w.to_bytes(4, "little") for w in words) + volume + base + b"\0"
    environment = ((0x314).to_bytes(4, "little") + (0xA0000001).to_bytes(4, "little") +
                   as_written.encode("ascii").ljust(260, b"\0") +
                   as_written.encode("utf-16-le").ljust(520, b"\0"))
    return header + link_info + environment + bytes(4)


@scenario
def shortcut_to_a_program_in_the_64_bit_program_files(ctx):
    """A shortcut to a program under the 64-bit Program Files, as Explorer
    makes one: the 64-bit build opens that program. A 32-bit program's
    shell expands the link's %ProgramFiles% to the "(x86)" folder, where a
    decoy of the same name waits: on Windows the 32-bit build opens that
    one, as its guide warns."""
    bits = exe_bits(ctx.exe)
    if bits == 32 and not WINDOWS:
        raise Skipped("Wine's 32-bit shell opens the link's own path, not the expanded "
                      "%ProgramFiles% that Windows' does: only Windows shows the 32-bit build's case")
    if WINDOWS:
        own, x86 = Path(os.environ["ProgramW6432"]), Path(os.environ["ProgramFiles(x86)"])
    else:
        drive_c = Path(ctx.env["WINEPREFIX"]) / "drive_c"
        own, x86 = drive_c / "Program Files", drive_c / "Program Files (x86)"
    folder = "PerontaE2eShortcut"
    places = {"64": own / folder / "kiroku.exe", "x86": x86 / folder / "kiroku.exe"}
    try:
        for place in places.values():
            try:
                place.parent.mkdir(exist_ok=True)
                shutil.copy2(ctx.recorder, place)
            except PermissionError:
                raise Skipped("putting a program into Program Files needs an elevated prompt")
        link = ctx.workdir / "記録 への ショートカット.lnk"
        target = windows_path(ctx.env, places["64"])
        link.write_bytes(shortcut_bytes(target, f"%ProgramFiles%\\{folder}\\kiroku.exe"))
        run = ctx.run(lambda r: data_file([("ショートカット", windows_path(ctx.env, link))]))
        starts_row_zero(run)
        started, other = ("64", "x86") if bits == 64 else ("x86", "64")
        log = places[started].with_suffix(".log")
        deadline = time.monotonic() + PATIENCE
        while not log.exists():
            check(time.monotonic() < deadline,
                  f"the copy in {places[started].parent} never started")
            time.sleep(0.05)
        check(not places[other].with_suffix(".log").exists(),
              f"the copy in {places[other].parent} started too")
    finally:
        for place in places.values():
            shutil.rmtree(place.parent, ignore_errors=True)


@scenario
def shell_opens_a_folder(ctx):
    """An unquoted folder path with a space: the shell opens it in a window
    of Explorer, and the dialog closes."""
    folder = ctx.workdir / "開く の フォルダー"
    folder.mkdir()
    line = windows_path(ctx.env, folder)
    run = ctx.run(data_file([("フォルダー", line)]))
    before = {w["hwnd"] for w in ctx.windows()}
    starts_row_zero(run)
    # The folder's window is named after the folder (or its whole path, as
    # Explorer may be set to; Windows 11 adds " - " and Explorer's name) and
    # belongs to explorer.exe: on Windows the shell's own process, whose
    # window is an Explorer window (CabinetWClass); under Wine a new one,
    # whose command line names the folder.
    # Only a window that was not there before the start is ours to close.
    deadline = time.monotonic() + PATIENCE
    while True:
        found = [w for w in ctx.windows() if w["hwnd"] not in before
                 and any(w["caption"] == name or w["caption"].startswith(name + " - ")
                         for name in (folder.name, line))]
        if found:
            break
        check(time.monotonic() < deadline, "no new window shows the folder")
        time.sleep(0.1)
    window = found[0]
    try:
        check_equal(re.split(r"[\\/]", window["image"])[-1].lower(), "explorer.exe",
                    "the program of the folder's window")
        if WINDOWS:
            check_equal(window["class"], "CabinetWClass", "the class of the folder's window")
        else:
            check(window["commandLine"].rstrip().endswith((" " + line, f' "{line}"')),
                  f"the folder's window is not the explorer on {line!r}: "
                  f"{window['commandLine']!r}")
        ctx.screenshot("folder.png", window)
    finally:
        # Closed as a user would: on Windows its process is the shell itself.
        ctx.close_window(window)


@scenario
def shell_cannot_open_either(ctx):
    # A scheme that nothing is registered for.
    line = "peronta-nai:予定"
    text = fails_on_start(ctx, lambda r: line, lambda r: f"コマンドライン: {line}\r\r")
    for part in ("「ファイル名を指定して実行」と同じ方法でも開けませんでした。\r",
                 "(エラー 1155)"):
        check(part in text, f"the failure report {text!r} does not say {part!r}")


# ------------------------------------------- a line read as the Run box reads it


@scenario
def relative_paths_mean_the_program_folder(ctx):
    """Started from another folder (the work folder, as every run is), a
    relative program path and a relative document mean the folder of
    Data.txt."""
    command = ".\\サブ\\記録.exe 相対 パス"
    run = ctx.run(data_file([("相対 パス", command)]), name="相対 の 実行")
    run.place_recorder(run.folder / "サブ" / "記録.exe")
    check(not (ctx.workdir / "サブ").exists(), "the current folder holds サブ too")
    starts_row_zero(run)
    run.check_started(command)

    run = ctx.run(lambda r: data_file([("相対 の 文書", ".\\文書 の フォルダー\\予定 表.perontae2e")]),
                  name="相対 の 文書")
    (run.folder / "文書 の フォルダー").mkdir()
    (run.folder / "文書 の フォルダー" / "予定 表.perontae2e").write_bytes(b"memo\r\n")
    document = windows_path(ctx.env, run.folder / "文書 の フォルダー" / "予定 表.perontae2e")
    opens = f'"{run.recorder_win}" "%1"'
    with registered(ctx, {
            "Software\\Classes\\.perontae2e": {"": {"": "PerontaE2e.Document"}},
            "Software\\Classes\\PerontaE2e.Document": {"shell\\open\\command": {"": opens}}}):
        starts_row_zero(run)
        run.check_started(f'"{run.recorder_win}" "{document}"')


@scenario
def environment_variables_expand(ctx):
    """A variable of the environment the program was started with becomes
    its value; a "%" that names none stays as written."""
    command = '"%PERONTA_E2E%\\記録 する.exe" %peronta_e2e% 100%E6%97%A5 %PERONTA_E2E_NAI%'
    run = ctx.run(data_file([("変数", command)]))
    folder = run.recorder_win.rsplit("\\", 1)[0]
    run.env = {name: value for name, value in run.env.items() if name != "PERONTA_E2E_NAI"}
    run.env["PERONTA_E2E"] = folder
    starts_row_zero(run)
    run.check_started(f'"{run.recorder_win}" {folder} 100%E6%97%A5 %PERONTA_E2E_NAI%')


@scenario
def url_with_blanks_goes_whole(ctx):
    recorder_folder = ctx.workdir / "a b"
    recorder_folder.mkdir()
    recorder = windows_path(ctx.env, recorder_folder) + "\\記録 する.exe"
    url = "peronta-e2e:会議 の 件?件名=予定 表"
    with registered(ctx, {"Software\\Classes\\peronta-e2e": {
            "": {"URL Protocol": ""}, "shell\\open\\command": {"": f'"{recorder}" "%1"'}}}):
        starts_through_the_shell(ctx, "URL", lambda r: url, lambda r: f'"{recorder}" "{url}"')


@scenario
def blank_command_line(ctx):
    fails_on_start(ctx, lambda r: " \t  ", lambda run: "選んだ項目のコマンドラインが空です。")


# ------------------------------------------- what a failure box tells the user


def fails_at_start_saying(ctx, name, data, says):
    """Data.txt (bytes) fails to read: the box names its path and says each of `says`."""
    run = ctx.run(data, name=name).start()
    report = run.wait_for("message-box", "the failure report")
    check(not any(w and w["visible"] and w["caption"] == CAPTION for w in report["windows"]),
          "the window showed although Data.txt could not be read")
    text = check_fatal_box(run, report, run.data_path_win)
    for part in says:
        check(part in text, f"the failure report {text!r} does not say {part!r}")
    dismiss_fatal(run)
    run.check_nothing_started()
    return text


def fails_on_row_zero(run, says):
    """終了 on the only row fails: the box says each of `says`, nothing starts."""
    run.start()
    run.shown()
    select_row(run, ["Down"], 0)
    run.keys("Return")
    report = run.wait_for("message-box", "the failure report")
    text = check_fatal_box(run, report, "プログラムを起動できません。")
    for part in says:
        check(part in text, f"the failure report {text!r} does not say {part!r}")
    run.check_nothing_started()
    dismiss_fatal(run)
    run.check_nothing_started()
    return text


@scenario
def full_width_space_in_a_command_line(ctx):
    """Typed with the IME on, a full-width space looks like a blank but
    separates nothing: the box says where it stands; written with a
    half-width one the line starts; a line of blanks, full-width ones too, is
    empty; and a name that holds one is started as written."""
    typed = "記録.exe\u3000全角 の 引数"
    run = ctx.run(data_file([("全角", typed)]), name="全角 の 空白", recorder_beside=True)
    fails_on_row_zero(run, [f"コマンドライン: {typed}\r",
                            "コマンドラインに全角の空白があります。\r場所: 「記録.exe」のあと\r"
                            "プログラムと引数は半角の空白で区切ります。\r"
                            "名前の一部なら、そのままでかまいません。"])

    fixed = "記録.exe 全角 の 引数"
    run = ctx.run(data_file([("半角", fixed)]), name="半角 の 空白", recorder_beside=True)
    starts_row_zero(run)
    run.check_started(fixed)

    run = ctx.run(data_file([("空白 だけ", "\u3000 \u3000")]), name="空白 だけ")
    text = fails_on_row_zero(run, ["選んだ項目のコマンドラインが空です。"])
    check("全角" not in text, f"the empty line's report speaks of full-width spaces: {text!r}")

    # UTF-8, so the recorder's log can hold the line as written.
    def in_a_folder_with_one(run):
        run.place_recorder(ctx.workdir / "全角\u3000フォルダー" / "記録.exe")
        line = f'"{run.recorder_win}" 引数\u3000あ\u3000\u3000い'
        return b"\xef\xbb\xbf" + f"名前 に 全角\r\n{line}\r\n".encode("utf-8")
    run = ctx.run(in_a_folder_with_one, name="名前 に 全角")
    starts_row_zero(run)
    run.check_started(f'"{run.recorder_win}" 引数\u3000あ\u3000\u3000い')


@scenario
def data_file_ends_in_empty_lines(ctx):
    """The likeliest slip: empty lines after the last pair. The box says how
    many, at which lines, and that they are to be deleted."""
    pair = [("一", "notepad.exe")]
    fails_at_start_saying(ctx, "空 の 行 1", data_file(pair) + b"\r\n",
                          ["最後の行 (3 行目) が空です。\r空の行を削除してください。"])
    fails_at_start_saying(ctx, "空 の 行 3", data_file(pair) + b"\r\n" * 3,
                          ["最後の 3 行 (3～5 行目) が空です。\rこれらの空の行を削除してください。"])


@scenario
def data_file_with_mixed_line_ends(ctx):
    """An LF file with one CR LF line, as a line added by another program
    leaves it: Notepad shows four lines, the program reads one. The box says
    that the line ends are mixed, and counts no lines."""
    lines = "一\nnotepad.exe\n二\ncalc.exe\r\n"
    text = fails_at_start_saying(ctx, "改行", b"\xef\xbb\xbf" + lines.encode("utf-8"), [
        "\r\r改行の形式が混ざっています。\rLF だけの改行は、行の区切りになりません。\r"
        "改行の形式をそろえてください。\r方法は「お読みください.txt」にあります。"])
    check("行目" not in text, f"the failure report {text!r} counts lines Notepad does not show")
    # One kind of line end, the same lines: nothing mixed to report.
    run = ctx.run(lines.replace("\r\n", "\n").encode("utf-8"), name="LF だけ").start()
    report, window = run.shown()
    check_equal(children(window)["list"]["list"]["rows"], ["一", "二"], "list rows")
    run.keys("Escape")
    check_equal(run.exit_code(), 0, "exit code")


def check_box_on_screen(ctx, run, name):
    """The failure report whole on the screen, as its screenshot shows it."""
    report = run.wait_for("message-box", "the failure report")
    box = run.message_boxes(report)[0]
    shot = ctx.screenshot(name, box)
    ox, oy = ctx.desktop_origin()
    rect = box["windowRect"]
    left, top = ox + rect["left"], oy + rect["top"]
    check(left >= 0 and top >= 0 and left + rect["width"] <= shot.width
          and top + rect["height"] <= shot.height,
          f"the failure report at {rect} is not whole on a screen of {shot.size}")


@scenario
def long_line_without_blanks_fits_the_screen(ctx):
    """A command line or path with a run of 300 characters and no blank (a
    deep path, a URL) comes in lines of the box's width: the box, its title,
    icon and reason stay on a screen of 1024 pixels. What starts is the line
    as written."""
    run = ctx.run(lambda r: data_file([("長い 引数", f'"{r.recorder_win}" {"y" * 400}')]),
                  name="長い 引数")
    starts_row_zero(run)
    run.check_started(f'"{run.recorder_win}" {"y" * 400}')
    # The next runs' recorder is at the same place.
    run.recorder_log.unlink()

    missing = f"{windows_path(ctx.env, ctx.workdir)}\\ない\\{'x' * 300}.exe"
    run = ctx.run(data_file([("長い パス", missing)]), name="長い パス")
    run.start()
    run.shown()
    select_row(run, ["Down"], 0)
    run.keys("Return")
    check_box_on_screen(ctx, run, "long-command-line.png")
    report = run.probe()
    text = check_fatal_box(run, report, missing[:300])
    check("(エラー " in text, f"the failure report {text!r} gives no reason")
    check(f"コマンドライン: {missing[:300]}…" not in text, "the quote came in one line")
    dismiss_fatal(run)
    run.check_nothing_started()

    run = ctx.run(None, name="z" * 200)
    run.start()
    check_box_on_screen(ctx, run, "long-data-file-path.png")
    check_fatal_box(run, run.probe(), run.data_path_win)
    dismiss_fatal(run)


# ---------------------------------------------------------------- driver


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

    def run(self, data, **options):
        run = Run(self, data, **options)
        self.runs.append(run)
        return run

    def drive(self, *arguments, what, out=False, timeout=PATIENCE):
        """Runs one of window_probe's actions as the user (see window_driver.cpp);
        fails saying `what` could not be done. With `out`, gives its report.
        `timeout` bounds the driver's waits for the foreground and the pointer."""
        report = self.artifacts / "driver-report.json"
        report.unlink(missing_ok=True)
        command = windows_program(self.probe, *map(str, arguments),
                                  "--timeout-ms", str(int(timeout * 1000)))
        if out:
            command += ["--out", windows_path(self.env, report)]
        try:
            code, stdout, errors = run_probe(command, self.env, timeout + 30)
        except subprocess.TimeoutExpired:
            raise Failed(f"window_probe did not answer within {timeout + 30} s for {what}")
        # The driver says why it did not do it on standard output, as
        # {"error": ...}; with the exit code lost, that alone tells.
        if code != 0 and (code is not None or stdout.strip()):
            try:
                why = json.loads(stdout.decode("utf-8"))["error"]
            except (ValueError, KeyError, TypeError):
                why = f"{stdout!r} {errors[-2000:]!r}"
            raise Failed(f"could not do {what}: window_probe {' '.join(map(str, arguments))} "
                         f"ended with {code}: {why}")
        if not out:
            return None
        check(report.exists(), f"window_probe wrote no report for {what}: {errors[-2000:]!r}")
        return json.loads(report.read_bytes().decode("utf-8"))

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


def main():
    # A console or pipe of Windows may take no Japanese or emoji: the reason
    # for a failure must still come through.
    sys.stdout.reconfigure(errors="backslashreplace")
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--scenario")
    parser.add_argument("--exe")
    parser.add_argument("--probe")
    parser.add_argument("--recorder")
    parser.add_argument("--artifacts")
    parser.add_argument("--repo")
    parser.add_argument("--archive", help="the release zip")
    args = parser.parse_args()
    if args.list:
        print("\n".join(SCENARIOS))
        return 0
    if args.scenario not in SCENARIOS:
        parser.error(f"unknown scenario {args.scenario!r}")
    if not WINDOWS and not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY; run the tests through scripts/with-display.sh")
        return SKIP
    if WINDOWS:
        # The screenshots are read with Pillow; a Windows Python may lack it.
        try:
            import PIL.Image  # noqa: F401
        except ImportError:
            print(f"skipped {args.scenario}: Pillow is not installed (py -m pip install pillow)")
            return SKIP
    try:
        ctx = Context(args)
    except Skipped as reason:
        print(f"skipped {args.scenario}: {reason}")
        return SKIP
    try:
        SCENARIOS[args.scenario](ctx)
    except Skipped as reason:
        print(f"skipped {args.scenario}: {reason}")
        return SKIP
    except Failed as failure:
        try:
            ctx.screenshot("failure.png")
        except Exception:
            pass
        print(f"FAILED {args.scenario}: {failure}")
        print(f"artifacts (last probe report, screenshots): {ctx.artifacts}")
        return 1
    finally:
        ctx.close()
    print(f"passed {args.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
