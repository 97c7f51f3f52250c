"""The version message: from シャットダウン by its access key and by Enter on
it, and the window back as it was when it closes."""

from driver.checks import check_version_box, children, select_row, selection, three_entries
from driver.outcome import check, check_equal
from driver.registry import scenario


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
