"""Data.txt: each encoding Notepad saves in, and a file that is missing or
ends inside a pair."""

from driver.checks import check_fatal_box, children, data_file, dismiss_fatal, select_row
from driver.outcome import check, check_equal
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
    fails_at_start(ctx, lambda r: data_file([("一", r.command(0))]) + "二\r\n".encode("cp932"),
                   lambda run: run.data_path_win)
