"""What only the shell opens: URLs, documents, App Paths names (in the 64-bit
view too), a shortcut, a folder, and a line that it cannot open either; and a
whole line that names a program or a document, with decoys at its shorter
names."""

import os
import re
import shutil
import time
from pathlib import Path

from driver.checks import data_file, fails_on_start, starts_row_zero, starts_through_the_shell
from driver.environment import PATIENCE, WINDOWS, exe_bits, windows_path
from driver.outcome import Skipped, check, check_equal
from driver.registry import scenario
from driver.shell_keys import registered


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


@scenario
def whole_line_names_the_program_or_document(ctx):
    """A line that is a whole path with blanks, unquoted and without
    arguments, is what it names: its program starts, though programs stand at
    the shorter names before its blanks (as CreateProcessW would try them
    first), also with a space typed before it or a full-width one the IME
    left after it; and a document opens, though a program 予定.exe stands
    beside 予定 表."""
    decoys = [ctx.workdir / "a.exe", ctx.workdir / "a b" / "記録.exe"]
    for before, after, name in (("", "", "プログラム"), (" ", "\u3000", "前後 に 空白")):
        run = ctx.run(lambda r, before=before, after=after: data_file(
            [("空白 の ある パス", before + r.recorder_win + after)]), name=name)
        for decoy in decoys:
            shutil.copy2(ctx.recorder, decoy)
        starts_row_zero(run)
        run.check_started(f'"{run.recorder_win}"')
        for decoy in decoys:
            check(not decoy.with_suffix(".log").exists(), f"{decoy.name} was started instead")
        run.recorder_log.unlink()

    recorder = windows_path(ctx.env, ctx.workdir / "a b") + "\\記録 する.exe"
    document_folder = ctx.workdir / "文書 の フォルダー"
    document_folder.mkdir()
    (document_folder / "予定 表.perontae2e").write_bytes(b"memo\r\n")
    document = windows_path(ctx.env, document_folder) + "\\予定 表.perontae2e"
    decoy = document_folder / "予定.exe"
    shutil.copy2(ctx.recorder, decoy)
    with registered(ctx, {
            "Software\\Classes\\.perontae2e": {"": {"": "PerontaE2e.Document"}},
            "Software\\Classes\\PerontaE2e.Document": {
                "shell\\open\\command": {"": f'"{recorder}" "%1"'}}}):
        starts_through_the_shell(ctx, "文書", lambda r: document,
                                 lambda r: f'"{recorder}" "{document}"')
    check(not decoy.with_suffix(".log").exists(), f"{decoy.name} was started instead")


@scenario
def app_paths_name_of_a_64_bit_program(ctx):
    """A name that only the 64-bit view of App Paths holds, as a 64-bit
    installer registers it for all users (excel, chrome): the 64-bit build
    opens it. On Windows the 32-bit one is shown the 32-bit view, where it is
    not, and reports it as not found, as its guide says."""
    ctx.reading("which view of App Paths a 32-bit program's shell reads (the 32-bit one, "
                "as WOW64's registry redirection suggests)")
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
            for part in ("「ファイル名を指定して実行」と同じ方法で\r開こうとしましたが、開けませんでした。\r",
                         "(エラー 2)"):
                check(part in text, f"the failure report {text!r} does not say {part!r}")


def shortcut_bytes(target, as_written):
    """A shortcut (.lnk) to an ASCII path `target`: the path in its link
    information, and `as_written` (with the variable) in its block of
    environment variables, which the shell expands when it opens the link.
    It has no item list, which a link that Explorer makes holds: which of
    the three the shell reads first is not documented."""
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
    """A shortcut to a program under the 64-bit Program Files (made without
    an item list, see shortcut_bytes): the 64-bit build opens that program. A 32-bit program's
    shell expands the link's %ProgramFiles% to the "(x86)" folder, where a
    decoy of the same name waits: on Windows the 32-bit build opens that
    one, as its guide warns."""
    ctx.reading("which of a shortcut's link information, its block of environment variables "
                "and its missing item list the shell reads first")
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


def folder_window(windows, before, names):
    """The window that shows a folder named as one of `names`, and whether
    it is a tab: a new window, or else an Explorer window (CabinetWClass)
    that was open before (`before`: hwnd to caption) under another caption,
    as Windows 11 opens a folder in a tab of one. (None, False) when none
    shows it yet."""
    def shows(caption):
        return any(caption == name or caption.startswith(name + " - ") for name in names)
    new = [w for w in windows if w["hwnd"] not in before and shows(w["caption"])]
    if new:
        return new[0], False
    tabs = [w for w in windows if w["hwnd"] in before and w["class"] == "CabinetWClass"
            and shows(w["caption"]) and not shows(before[w["hwnd"]])]
    return (tabs[0], True) if tabs else (None, False)


@scenario
def shell_opens_a_folder(ctx):
    """An unquoted folder path with a space: the shell opens it in a window
    of Explorer, and the dialog closes."""
    folder = ctx.workdir / "開く の フォルダー"
    folder.mkdir()
    line = windows_path(ctx.env, folder)
    run = ctx.run(data_file([("フォルダー", line)]))
    before = {w["hwnd"]: w["caption"] for w in ctx.windows()}
    starts_row_zero(run)
    # The folder's window is named after the folder (or its whole path, as
    # Explorer may be set to; Windows 11 adds " - " and Explorer's name) and
    # belongs to explorer.exe: on Windows the shell's own process, whose
    # window is an Explorer window (CabinetWClass); under Wine a new one,
    # whose command line names the folder.
    # Only a window that was not there before the start is ours to close.
    deadline = time.monotonic() + PATIENCE
    while True:
        window, as_tab = folder_window(ctx.windows(), before, (folder.name, line))
        if window:
            break
        check(time.monotonic() < deadline, "no new window shows the folder")
        time.sleep(0.1)
    if as_tab:
        # Windows 11 opened it as a tab of an Explorer window that was open:
        # opened all the same, and that window, the user's, stays.
        print(f"note: the folder opened as a tab of Explorer window {window['hwnd']}, which is "
              "left open")
        check_equal(re.split(r"[\\/]", window["image"])[-1].lower(), "explorer.exe",
                    "the program of the folder's window")
        ctx.screenshot("folder.png", window)
        return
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
    for part in ("「ファイル名を指定して実行」と同じ方法で\r開こうとしましたが、開けませんでした。\r",
                 "(エラー 1155)"):
        check(part in text, f"the failure report {text!r} does not say {part!r}")
