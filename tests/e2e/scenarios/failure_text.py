"""What a failure box tells the user: a full-width space in a command line,
empty lines at the end of Data.txt, mixed line ends, and long lines that
must still fit the screen."""

from driver.checks import (check_fatal_box, children, data_file, dismiss_fatal, select_row,
                           starts_row_zero)
from driver.environment import windows_path
from driver.outcome import check, check_equal
from driver.program import CAPTION
from driver.registry import scenario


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

    ctx.needs_long_path(windows_path(ctx.env, ctx.workdir / ("z" * 200) / "Data.txt"))
    run = ctx.run(None, name="z" * 200)
    run.start()
    check_box_on_screen(ctx, run, "long-data-file-path.png")
    check_fatal_box(run, run.probe(), run.data_path_win)
    dismiss_fatal(run)
