"""Keys and mouse: Enter, alt+E, End, clicks and double clicks start the
selected row; Escape, alt+F4, キャンセル and the close box close; the tab
order and the default button; two copies' keys each to its own."""

from driver.checks import (centre, check_version_box, children, data_file, default_buttons,
                           select_row, selection, three_entries)
from driver.environment import WINDOWS
from driver.outcome import Failed, check, check_equal
from driver.program import WS_SYSMENU
from driver.registry import scenario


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
    run.click(button, *centre(window, button))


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
