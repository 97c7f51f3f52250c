"""The window: its layout, styles and controls, its picture on the screen,
and the list with more rows than it shows."""

from driver.checks import children, data_file, default_buttons, three_entries
from driver.outcome import Skipped, check, check_equal
from driver.program import (BS_DEFPUSHBUTTON, BS_PUSHBUTTON, BS_TYPEMASK, BUTTON_CAPTIONS,
                            LBS_EXTENDEDSEL, LBS_MULTICOLUMN, LBS_MULTIPLESEL,
                            LBS_NOINTEGRALHEIGHT, LBS_NOSEL, LBS_OWNERDRAWFIXED,
                            LBS_OWNERDRAWVARIABLE, LBS_SORT, WS_CAPTION, WS_MAXIMIZEBOX,
                            WS_TABSTOP, WS_THICKFRAME, WS_VSCROLL)
from driver.registry import scenario


NAVY = (0, 0, 51)
MAGENTA = (255, 0, 255)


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
