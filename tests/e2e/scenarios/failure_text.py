"""What a failure box tells the user: a full-width space in a command line,
empty lines between entries and at the end of Data.txt, a line of blanks,
mixed line ends, a variable that is not set, and long lines that must still
fit the screen."""

from driver.checks import (check_fatal_box, children, data_file, dismiss_fatal, select_row,
                           starts_row_zero)
from driver.environment import windows_path
from driver.outcome import check, check_equal
from driver.program import CAPTION
from driver.registry import scenario


# Data.txt as Notepad saves it here: UTF-8 with a byte-order mark, so that
# any code page reads it alike.
UTF8_MARK = b"\xef\xbb\xbf"


def notepad_file(lines):
    """Data.txt of `lines`, each ended with CR LF, as Notepad saves it."""
    return UTF8_MARK + "".join(line + "\r\n" for line in lines).encode("utf-8")


def fails_at_start_saying(ctx, name, data, says, shot=None):
    """Data.txt (bytes) fails to read: the box names its path and says each
    of `says`; with `shot`, a screenshot of it by that name."""
    run = ctx.run(data, name=name).start()
    report = run.wait_for("message-box", "the failure report")
    check(not any(w and w["visible"] and w["caption"] == CAPTION for w in report["windows"]),
          "the window showed although Data.txt could not be read")
    text = check_fatal_box(run, report, run.data_path_win)
    for part in says:
        check(part in text, f"the failure report {text!r} does not say {part!r}")
    if shot:
        ctx.screenshot(shot, run.message_boxes(report)[0])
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


def fails_on_row(run, row, headline, says, shot, rows=None):
    """終了 on row `row` shows the box `headline`, saying each of `says`,
    kept as the screenshot `shot`; nothing starts. With `rows`, the list
    shows those first."""
    run.start()
    _, window = run.shown()
    if rows is not None:
        check_equal(children(window)["list"]["list"]["rows"], rows, "list rows")
    select_row(run, ["Down"] * (row + 1), row)
    run.keys("Return")
    report = run.wait_for("message-box", "the failure report")
    text = check_fatal_box(run, report, headline)
    check(text.startswith(headline + "\r\r"), f"the failure report {text!r} is not headed {headline!r}")
    for part in says:
        check(part in text, f"the failure report {text!r} does not say {part!r}")
    run.ctx.screenshot(shot, run.message_boxes(report)[0])
    run.check_nothing_started()
    dismiss_fatal(run)
    run.check_nothing_started()
    return text


START_FAILED = "プログラムを起動できません。"
MIXED = "改行の形式が混ざっています。"
ALIGN = "改行の形式をそろえてください。\r方法は「お読みください.txt」にあります。"


@scenario
def full_width_space_in_a_command_line(ctx):
    """Typed with the IME on, a full-width space looks like a blank but
    separates nothing: the box says where it stands; written with a
    half-width one the line starts; a line of blanks, full-width ones too, is
    empty; and a name that holds one is started as written."""
    typed = "記録.exe\u3000全角 の 引数"
    run = ctx.run(data_file([("全角", typed)]), name="全角 の 空白", recorder_beside=True)
    fails_on_row_zero(run, [f"コマンドライン: {typed}\r",
                            "全角の空白があります。\r場所: 先頭から 7 文字目\r"
                            "(記録.exe のあと)\r"
                            "区切りには、半角のスペースを使います。\r"
                            "名前の一部なら、そのままでかまいません。"])

    # A quoted path with a space is one word, shown whole without its quotes.
    quoted = '"C:\\Program Files\\App\\app.exe"\u3000/a'
    run = ctx.run(notepad_file(["引用", quoted]), name="引用 の あと")
    fails_on_row(run, 0, START_FAILED, [
        "\r\r全角の空白があります。\r場所: 先頭から 31 文字目\r"
        "(C:\\Program Files\\App\\app.exe のあと)\r"], "full-width-after-a-quoted-path.png")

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
    leaves it: Notepad shows four lines, the program reads one. The box is
    headed that the line ends are mixed, not that the file was cut short,
    and names the line where Notepad shows the first lone LF."""
    lines = "一\nnotepad.exe\n二\ncalc.exe\r\n"
    text = fails_at_start_saying(ctx, "改行", b"\xef\xbb\xbf" + lines.encode("utf-8"), [
        "\r\rLF だけの改行は、行の区切りになりません。\r最初の 1 つは、1 行目の終わりにあります。\r"
        + ALIGN], shot="mixed-at-load.png")
    check(text.startswith(MIXED + "\r\r"), f"the failure report {text!r} is not headed {MIXED!r}")
    check("途中で終わって" not in text, f"the failure report {text!r} says the file was cut short")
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


@scenario
def blank_lines_between_entries_are_named(ctx):
    """An empty line between entries, typed to set them apart: every pair
    after it is read a line off. With one or three, the file ends inside a
    pair and the box names the empty line, not a name that is none; with
    two, the list reads as before, and 終了 on a row between them starts
    nothing and names the empty line too."""
    shifted = ("3 行目が空です。\r空の行も 1 行に数えるため、そこから後は\r"
               "名前とコマンドラインの組がずれます。\r区切りの空の行は削除してください。")

    def separated(count):
        def data(run):
            lines = ["メモ帳", run.command(0)]
            for k in range(count):
                lines += ["", f"項目 {k}", run.command(k + 1)]
            return notepad_file(lines)
        return data

    for count in (1, 3):
        text = fails_at_start_saying(ctx, f"区切り {count}", separated(count),
                                     ["\r\r" + shifted], shot=f"separators-{count}.png")
        check("の名前の次に" not in text, f"the failure report {text!r} calls a line a name")

    run = ctx.run(separated(2), name="区切り 2 の 2 行目")
    rows = ["メモ帳", "", run.command(1), "項目 1"]
    fails_on_row(run, 1, START_FAILED, ["コマンドライン: 項目 0\r", "\r\r" + shifted],
                 "separators-2-row-1.png", rows)
    run = ctx.run(separated(2), name="区切り 2 の 3 行目")
    fails_on_row(run, 2, START_FAILED,
                 ["\r\r選んだ項目のコマンドラインが空です。\r\r" + shifted],
                 "separators-2-row-2.png")


@scenario
def empty_lines_at_the_end_in_an_even_number(ctx):
    """Enter pressed twice, or four times, after the last line: the list
    gains empty rows, and 終了 on one of them says which lines at the end
    are empty and to delete them. Nothing starts."""
    for empty, row in ((2, 1), (4, 2)):
        def data(run, empty=empty):
            return notepad_file(["メモ帳", run.command(0)] + [""] * empty)
        run = ctx.run(data, name=f"最後 に 空 の 行 {empty}")
        fails_on_row(run, row, START_FAILED, [
            f"\r\r選んだ項目は、Data.txt の最後にある\r空の行でできた項目です。\r最後の {empty} 行 "
            f"(3～{2 + empty} 行目) が空です。\rこれらの空の行を削除してください。"],
            f"empty-lines-{empty}.png", ["メモ帳"] + [""] * (empty // 2))


@scenario
def a_row_with_a_lone_line_feed_starts_nothing(ctx):
    """Lines that end in LF alone in a file with CRs: Notepad shows a line
    end there, the program reads on, so the row holding one is no line of
    the file. It is never started, even where the lines come out even and
    its command line names a program, and the box says that the line ends
    are mixed, naming the row's first line as Notepad numbers it. A row
    after it starts as written."""
    refused = ("\r\r選んだ項目 (Data.txt の 1 行目から) に、\rLF だけの改行があります。\r"
               "LF だけの改行は、行の区切りにならないため、\rこの項目は起動できません。\r" + ALIGN)
    for name, text, shot in (
            ("偶数", lambda r: f"レック1\n{r.command(0)}\nレック2\r\n{r.command(1)}\r\n",
             "lone-line-feeds-in-an-even-file.png"),
            ("最後 だけ LF", lambda r: f"A\r\n{r.command(0)}\n", "last-line-alone-in-lf.png")):
        run = ctx.run(lambda r, text=text: UTF8_MARK + text(r).encode("utf-8"), name=name)
        fails_on_row(run, 0, MIXED, [refused], shot)

    run = ctx.run(lambda r: UTF8_MARK + f"X\r\n{r.command(0)}\nY\r\nZ\r\n{r.command(1)}\r\n"
                  .encode("utf-8"), name="LF の あと").start()
    run.shown()
    select_row(run, ["Down", "Down"], 1)
    run.keys("Return")
    check_equal(run.exit_code(), 0, "exit code")
    run.check_started(run.command(1))


@scenario
def a_last_line_of_blanks_is_an_empty_line(ctx):
    """A last line that only looks empty, one space or one full-width space:
    the box says it is empty, as for an empty line, not that it is a name."""
    for blank, name in ((" ", "半角"), ("\u3000", "全角")):
        text = fails_at_start_saying(
            ctx, f"最後 が {name} の 空白", lambda r, blank=blank: notepad_file(["メモ帳", r.command(0), blank]),
            ["\r\r最後の行 (3 行目) が空です。\r空の行を削除してください。"],
            shot=f"blank-last-line-{name}.png")
        check("の名前の次に" not in text, f"the failure report {text!r} calls the line a name")


@scenario
def a_variable_that_is_not_set_is_named(ctx):
    """%NOSUCHVAR% stays as written when no such variable is set, and the
    line fails: the box names the variable. A set variable's failure says
    nothing of variables."""
    line = "%NOSUCHVAR%\\x.exe 引数"
    run = ctx.run(notepad_file(["変数", line]), name="変数 なし")
    fails_on_row(run, 0, START_FAILED, [
        f"コマンドライン: {line}\r",
        "\r\r次の環境変数は設定されていません。\rNOSUCHVAR\r%NOSUCHVAR% は置き換えられず、\r"
        "書いたとおりに残っています。\r名前のつづりを確かめてください。"],
        "variable-not-set.png")

    run = ctx.run(notepad_file(["変数 あり", "%windir%\\ない\\x.exe"]), name="変数 あり")
    text = fails_on_row(run, 0, START_FAILED, ["展開後: "], "variable-set.png")
    check("設定されていません" not in text, f"the failure report {text!r} names a variable")


@scenario
def every_box_says_what_to_do_and_fits_the_screen(ctx):
    """The boxes a first start meets say what to do: a missing Data.txt, a
    folder named Data.txt (its headline in two lines, no word broken), what
    an IME types in a command line. A line with everything at once (sixty
    variables not set, full-width characters, a long run, empty lines that
    shifted the pairs) still gives a box whole on a screen of 1024×768,
    naming three of the variables and how many more."""
    run = ctx.run(None, name="Data.txt なし").start()
    check_box_on_screen(ctx, run, "missing-data-file.png")
    text = check_fatal_box(run, run.probe(), run.data_path_win)
    check(text.endswith("ペロンタ.exe と同じフォルダーに、\rData.txt を置いてください。"
                        "\rzip から直接開いたときは、\r先に展開してください。"),
          f"the failure report {text!r} does not say where Data.txt goes")
    dismiss_fatal(run)

    run = ctx.run(None, name="Data.txt の フォルダー")
    (run.folder / "Data.txt").mkdir()
    run.start()
    check_box_on_screen(ctx, run, "data-file-is-a-folder.png")
    text = check_fatal_box(run, run.probe(), run.data_path_win)
    check(text.startswith("ファイルを読み込めません。\r同じ名前のフォルダーがあります。\r\r"),
          f"the failure report {text!r} is not headed in two lines")
    check("このフォルダーの名前を変えて、" in text, f"the failure report {text!r} says not to rename it")
    dismiss_fatal(run)

    typed = "ｎｏｔｅｐａｄ.exe C:￥メモ￥予定.txt"
    run = ctx.run(notepad_file(["全角", typed]), name="全角 の 英数字")
    fails_on_row(run, 0, START_FAILED, [
        "全角の英数字や記号が 7 個あります。\r最初の場所: 行の先頭「ｎ」\r"
        "半角で「n」のように書いてください。\r",
        "フォルダーの区切りは、半角の「\\」です。"], "full-width-letters.png")

    everything = ("".join(f"%MISSING_VARIABLE_{n:02}% " for n in range(60)) + "ｎ\u3000￥“"
                  + "長" * 300)
    run = ctx.run(notepad_file(["", "ずれ", "全部", everything]), name="全部 入り")
    run.start()
    run.shown()
    select_row(run, ["Down", "Down"], 1)
    run.keys("Return")
    check_box_on_screen(ctx, run, "everything-at-once.png")
    text = check_fatal_box(run, run.probe(), START_FAILED)
    check("MISSING_VARIABLE_02 ほか 57 個" in text, f"the failure report {text!r} lists every name")
    dismiss_fatal(run)
    run.check_nothing_started()
