"""Data.txt: each encoding Notepad saves in, the ANSI code page's among them,
and a file that is missing or ends inside a pair."""

from driver.checks import check_fatal_box, children, data_file, dismiss_fatal, select_row
from driver.environment import WINDOWS
from driver.outcome import Skipped, check, check_equal
from driver.program import CAPTION
from driver.registry import scenario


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


# Text in the ANSI code page the program runs with, as Notepad's "ANSI"
# saves it there: Shift_JIS where it is 932 (表 and ソ end in 0x5C, the
# backslash byte; ｶﾀ are single bytes), Latin where it is 1252 (€ is 0x80).
ANSI_TEXT = {932: ("cp932", "メモ帳", "表示 ソフト ｶﾀ"), 1252: ("cp1252", "Café", "Ü €")}
# Under Wine a program's code page follows its locale, so the scenario also
# plays as on the other of a Japanese and an English Windows.
WINE_CODE_PAGES = {"ja_JP.UTF-8": 932, "en_US.UTF-8": 1252}


@scenario
def data_file_in_the_ansi_code_page(ctx):
    """A Data.txt without a mark in the ANSI code page: its names show, and
    its command line starts, as written."""
    locales = [None]
    if not WINDOWS:
        locales += [locale for locale in WINE_CODE_PAGES if locale != ctx.env.get("LANG")]
    for index, locale in enumerate(locales):
        env = dict(ctx.env, **({"LANG": locale, "LC_ALL": locale} if locale else {}))
        code_page = ctx.code_pages(env)["ansi"]
        if locale:
            check_equal(code_page, WINE_CODE_PAGES[locale], f"the ANSI code page of {locale}")
        elif code_page not in ANSI_TEXT:
            raise Skipped(f"no ANSI text here for the ANSI code page {code_page}")
        codec, name, argument = ANSI_TEXT[code_page]
        run = ctx.run(None, name=f"ansi {index}")
        run.env = env
        run.place_recorder(ctx.workdir / f"ansi {index} recorder" / "rec.exe")
        command = f'"{run.recorder_win}" {argument}'
        try:
            data = "".join(f"{line}\r\n" for line in (name, "notepad.exe", argument, command))
            (run.folder / "Data.txt").write_bytes(data.encode(codec))
        except UnicodeEncodeError:
            raise Skipped(f"code page {code_page} cannot write the recorder's path "
                          f"{run.recorder_win}")
        run.start()
        report, window = run.shown()
        check_equal(children(window)["list"]["list"]["rows"], [name, argument],
                    f"list rows in code page {code_page}")
        select_row(run, ["Down", "Down"], 1)
        run.keys("Return")
        check_equal(run.exit_code(), 0, f"exit code in code page {code_page}")
        run.check_started(command)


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
    fails_at_start(ctx, lambda r: data_file([("一", r.command(0))]) + "二\r\n".encode("utf-8"),
                   lambda run: run.data_path_win)
