"""What the hardening tests share: the paths of the programs under test,
running Windows programs (under Wine, or on Windows itself), the watcher's
reports, Data.txt fixtures, a drive letter mapped for a while, a private
copy of the Wine prefix for tests that must see every change made to it,
and the skip of a test that cannot run on this system."""

import argparse
import contextlib
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests
# On Windows the programs run directly; elsewhere under Wine.
WINDOWS = sys.platform == "win32"


def parse_args():
    parser = argparse.ArgumentParser()
    for name in ("exe", "watch", "bare", "probe", "planted", "scripts", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--recorder", help="a program that logs its own command line")
    parser.add_argument("--print-folder", help="a program that prints programFolder()")
    parser.add_argument("rest", nargs="*")
    return parser.parse_args()


def require_display():
    if not WINDOWS and not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY; run ctest inside scripts/with-display.sh")
        sys.exit(SKIP)


def require_wine(test, what):
    """Skips `test` on Windows: `what` it reads exists only under Wine."""
    if WINDOWS:
        test.skipTest(f"needs Wine: {what}")


def run_suite(suite):
    """Runs the tests; the exit code for ctest: 1 if one failed, SKIP with the
    reasons if every one was skipped (a skip is never a pass), else 0."""
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped and len(result.skipped) == result.testsRun:
        for test, reason in result.skipped:
            print(f"skipped {test.id()}: {reason}")
        return SKIP
    return 0


def windows_path(path):
    """The path as a Windows program sees it: its own on Windows, else
    through drive Z: (the Unix root)."""
    if WINDOWS:
        return os.path.abspath(path)
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def fingerprint(text):
    """FNV-1a over the UTF-16 units, as the watcher reports list rows."""
    value = 14695981039346656037
    units = text.encode("utf-16-le")
    for i in range(0, len(units), 2):
        value = ((value ^ (units[i] | units[i + 1] << 8)) * 1099511628211) % (1 << 64)
    return f"{value:016x}"


def data_file(folder, lines, line_end=b"\r\n"):
    """Writes Data.txt from byte lines as they stand: ANSI text (in the
    running code page, see ansi_code_page) or bytes that are no text."""
    path = os.path.join(folder, "Data.txt")
    with open(path, "wb") as f:
        f.write(b"".join(line + line_end for line in lines))
    return path


UTF8_MARK = b"\xef\xbb\xbf"


def text_data_file(folder, lines):
    """Writes Data.txt from text lines as Notepad saves them, UTF-8 with a
    byte-order mark and CR LF, which every code page reads alike."""
    path = data_file(folder, [line.encode("utf-8") for line in lines])
    with open(path, "r+b") as f:
        text = f.read()
        f.seek(0)
        f.write(UTF8_MARK + text)
    return path


_code_pages = {}


def ansi_code_page(wine, tools):
    """The ANSI code page (GetACP) of the programs started here: on Windows
    the system's, under Wine that of the locale (scripts/wine-env.sh)."""
    key = wine.env.get("LANG")
    if key not in _code_pages:
        done = wine.run(tools.watch, "--code-page", timeout=60)
        if done.returncode != 0:
            raise AssertionError(f"watch_program --code-page: {done.stdout!r} "
                                 f"{done.stderr[-2000:]!r}")
        _code_pages[key] = json.loads(done.stdout.decode().strip().splitlines()[-1])["code_page"]
    return _code_pages[key]


def logged_lines(path, timeout=30):
    """The lines of a log that a program started by the one under test
    writes in its own time: once the file ends with a whole line."""
    deadline = time.monotonic() + timeout
    while True:
        if os.path.exists(path):
            with open(path, "rb") as f:
                text = f.read()
            if text.endswith(b"\n"):
                return text.decode("utf-8").splitlines()
        if time.monotonic() > deadline:
            raise AssertionError(f"{path} holds no whole line after {timeout} s")
        time.sleep(0.05)


def fresh_folder(*parts):
    path = os.path.join(*parts)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


class Wine:
    """Runs Windows programs in one prefix through the project's wine-run.sh,
    which sets the code page, the DLL overrides and the debug channels; on
    Windows, runs them directly (there is no prefix, and no trace)."""

    def __init__(self, scripts, prefix=None, dll_overrides=None, env=None):
        self.scripts = scripts
        self.env = dict(env or os.environ)
        if prefix:
            self.env["WINEPREFIX"] = prefix
        self.prefix = self.env.get("WINEPREFIX") or os.path.join(
            os.path.dirname(os.path.abspath(scripts)), "build", "wine-prefix")
        if dll_overrides:
            base = self.env.get("WINEDLLOVERRIDES", "mscoree,mshtml=")
            self.env["WINEDLLOVERRIDES"] = base + ";" + dll_overrides

    def run(self, program, *arguments, timeout=180, debug=None):
        env = self.env
        if WINDOWS:
            return subprocess.run([program, *arguments], env=env, capture_output=True,
                                  timeout=timeout)
        if debug:
            env = dict(env, WINEDEBUG=debug)
        return subprocess.run([os.path.join(self.scripts, "wine-run.sh"), program, *arguments],
                              env=env, capture_output=True, timeout=timeout)

    def server(self, option):
        """wineserver -w (wait until the prefix is idle and its registry saved)
        or -k, for this prefix only."""
        if WINDOWS:
            return
        subprocess.run(["wineserver", option], env=self.env, timeout=120, check=False)


class Report:
    """What the watcher saw, one JSON object per line of its output."""

    def __init__(self, completed):
        self.stdout = completed.stdout.decode("utf-8", "replace")
        self.stderr = completed.stderr.decode("utf-8", "replace")
        self.code = completed.returncode
        self.events = []
        for line in self.stdout.splitlines():
            line = line.strip()
            if line.startswith("{"):
                self.events.append(json.loads(line))

    def of(self, kind):
        return [event[kind] for event in self.events if kind in event]

    def first(self, kind):
        found = self.of(kind)
        return found[0] if found else None

    @property
    def exit(self):
        return self.first("exit")

    def describe(self):
        return "watcher exit %d\nstdout:\n%s\nstderr (tail):\n%s" % (
            self.code, self.stdout[-4000:], self.stderr[-4000:])


def watch(wine, tools, program, *steps, timeout_ms=30000, cwd=None, arguments=None,
          debug=None):
    """Runs the watcher on `program` (a Windows path) through `steps`."""
    options = ["--timeout-ms", str(timeout_ms)]
    if cwd:
        options += ["--cwd", cwd]
    if arguments:
        options += ["--arguments", arguments]
    completed = wine.run(tools.watch, *options, program, *steps,
                         timeout=timeout_ms / 1000 * (len(steps) + 1) + 60, debug=debug)
    return Report(completed)


def check_clean_run(test, report, exit_code):
    """No step failed, nothing crashed (Wine says so on stderr, and its crash
    dialog would be another process's window) and the program ended with
    `exit_code`."""
    test.assertEqual(report.of("failed"), [], report.describe())
    test.assertEqual(report.of("foreign"), [], "another window appeared\n" + report.describe())
    test.assertNotRegex(report.stderr, r"Unhandled (exception|page fault)|starting debugger",
                        report.describe())
    test.assertEqual(report.exit, exit_code, report.describe())


@contextlib.contextmanager
def drive_letter(wine, target, work):
    """Maps a free drive letter of the prefix to `target` for the duration.
    The mapping is a symbolic link in dosdevices; it is removed afterwards,
    also when the test fails. One left behind by a killed run (its target
    is under `work`) is removed first."""
    devices = os.path.join(wine.prefix, "dosdevices")
    work = os.path.realpath(work)
    for name in os.listdir(devices):
        link = os.path.join(devices, name)
        if len(name) == 2 and name[1] == ":" and os.path.islink(link):
            if os.path.realpath(link).startswith(work + os.sep):
                os.unlink(link)
    for letter in "rstuvwxy":
        link = os.path.join(devices, letter + ":")
        try:
            os.symlink(os.path.abspath(target), link)
        except FileExistsError:
            continue
        try:
            yield letter.upper() + ":"
        finally:
            os.unlink(link)
        return
    raise RuntimeError("no free drive letter in " + devices)


def copy_prefix(source, destination):
    """A copy of a prefix: the big system folders hard-linked (Wine only
    reads them), everything else, the registry files above all, copied."""
    linked = {os.path.join("drive_c", "windows", name) for name in ("system32", "syswow64")}

    def clone(folder, target, relative=""):
        os.makedirs(target)
        for entry in os.scandir(folder):
            inner = os.path.join(relative, entry.name)
            to = os.path.join(target, entry.name)
            if entry.is_symlink():
                os.symlink(os.readlink(entry.path), to)
            elif entry.is_dir():
                if inner in linked:
                    subprocess.run(["cp", "-al", entry.path, to], check=True)
                else:
                    clone(entry.path, to, inner)
            elif entry.name != "wineserver":
                shutil.copy2(entry.path, to)

    clone(os.fspath(source), os.fspath(destination))


@contextlib.contextmanager
def private_prefix(wine, work):
    """A copy of the prefix that only this test uses, so that nothing else
    running in the shared one changes its registry meanwhile (copy_prefix)."""
    copy = os.path.join(work, "prefix")
    shutil.rmtree(copy, ignore_errors=True)
    # The shared prefix's registry files as its server last saved them:
    # waiting for it to go idle could wait for every other test.
    copy_prefix(wine.prefix, copy)
    private = Wine(wine.scripts, prefix=copy, env=wine.env)
    try:
        yield private
    finally:
        private.server("-k")
        shutil.rmtree(copy, ignore_errors=True)


# Data.txt fixtures shared by the tests and the benchmark, as byte lines.

def three_entries():
    return [b"Notepad", b"notepad.exe", "電卓".encode("cp932"), b"calc.exe",
            "コマンド プロンプト".encode("cp932"), b"cmd.exe"]


def hundred_entries():
    lines = []
    for k in range(100):
        lines += [f"項目 {k:02d} テスト".encode("cp932"), f"notepad.exe {k}".encode("cp932")]
    return lines


ENTRY_BYTES = 100 * 1024


def hundred_entries_of_100kb():
    """100 names of 100 KiB each, Japanese double-byte text after a number,
    with short command lines."""
    lines = []
    for k in range(100):
        head = f"{k:04d}".encode("cp932")
        body = ("長い名前のテスト" * ENTRY_BYTES)[: (ENTRY_BYTES - len(head)) // 2]
        lines += [head + body.encode("cp932"), f"cmd{k}.exe".encode("cp932")]
    return lines


LINE_BYTES = 50 * 1024 * 1024


def write_line_of_50mb(folder):
    """One 50 MiB line with no line end: a name whose command line is missing."""
    path = os.path.join(folder, "Data.txt")
    block = b"x" * (1 << 20)
    with open(path, "wb") as f:
        for _ in range(LINE_BYTES >> 20):
            f.write(block)
    return path


# A Japanese list as people write it: ASCII, kanji, kana and half-width kana
# mixed, so the code page's double-byte path and its single bytes alternate.
MIXED_JAPANESE = ("請求書_2026年12月 第3四半期 ﾚﾎﾟｰﾄ ファイル名.xlsx かな漢字変換 "
                  "C:\\Users\\山田\\ﾃﾞｽｸﾄｯﾌﾟ\\メモ帳 v2.00 ").encode("cp932")


def mixed_japanese(size):
    """`size` bytes of MIXED_JAPANESE repeated, cut only between characters."""
    text = MIXED_JAPANESE * (size // len(MIXED_JAPANESE) + 1)
    cut = size
    # Cut after a whole character: decode a prefix to be sure of it.
    while True:
        try:
            text[:cut].decode("cp932")
            return text[:cut]
        except UnicodeDecodeError:
            cut -= 1


def hundred_mixed_entries_of_200kb():
    """100 names of about 200 KiB of mixed Japanese each, short command lines."""
    lines = []
    for k in range(100):
        lines += [f"{k:04d} ".encode("cp932") + mixed_japanese(200 * 1024),
                  f"cmd{k}.exe".encode("cp932")]
    return lines


def pair_with_50mb_mixed_command_line():
    """One pair whose command line is 50 MiB of mixed Japanese."""
    return ["長いコマンドライン".encode("cp932"), b"notepad.exe " + mixed_japanese(LINE_BYTES)]
