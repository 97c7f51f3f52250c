"""Checks and steps that the scenarios share: Data.txt as the program reads
it, the window's controls, selecting and starting a row, the version
message and the failure box."""

from driver.outcome import check, check_equal
from driver.program import (BS_DEFPUSHBUTTON, BS_TYPEMASK, BUTTON_CAPTIONS, VERSION_TEXT,
                            VERSION_TITLE)


UTF8_MARK = b"\xef\xbb\xbf"


def data_file(entries):
    """Data.txt as Notepad saves it, UTF-8 with a byte-order mark and CR LF
    after every line, which every code page reads alike."""
    lines = [line for entry in entries for line in entry]
    return UTF8_MARK + b"".join(line.encode("utf-8") + b"\r\n" for line in lines)


def three_entries(run):
    return data_file([("メモ帳", run.command(0)), ("レジストリ エディタ", run.command(1)),
                      ("コマンド プロンプト", run.command(2))])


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


def centre(window, control):
    """The screen point at the middle of one of the window's controls."""
    ox, oy = window["clientOrigin"]
    rect = control["rect"]
    return ox + rect["left"] + rect["width"] // 2, oy + rect["top"] + rect["height"] // 2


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
    run.until_in_front(lambda r: any(b["hwnd"] == b["foreground"] for b in run.message_boxes(r)),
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


def starts_through_the_shell(ctx, name, line, started):
    """終了 on `line`, which only the shell opens, starts the recorder with
    what `started(run)` says, and the dialog closes."""
    run = ctx.run(lambda r: data_file([("シェル で 開く", line(r))]), name=name)
    run.recorder_log.unlink(missing_ok=True)
    starts_row_zero(run)
    run.check_started(started(run))
