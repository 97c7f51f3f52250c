"""The release zip as a user unpacks it: its exe and sample in a Japanese
folder, and on a Windows whose code page is not Japanese's, with the guide
in Notepad."""

import subprocess
import time
import zipfile

from driver.checks import children, data_file, select_row
from driver.environment import PATIENCE, WINDOWS, exe_bits, system_program, windows_path
from driver.outcome import Skipped, check, check_equal
from driver.registry import scenario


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
