"""Command lines as the Run box reads them: a name without path or extension,
relative paths, variables, a URL with blanks; and lines that cannot start
(empty, blank, naming a missing program, too long)."""

from driver.checks import (data_file, fails_on_start, starts_row_zero, starts_through_the_shell,
                           unbroken)
from driver.environment import windows_path
from driver.outcome import check
from driver.registry import scenario
from driver.shell_keys import registered


@scenario
def starts_a_program_named_without_path_or_extension(ctx):
    # Found in the program's own folder, as Windows looks there first, and
    # ".exe" added: what a user may write for a helper put beside it.
    command = "記録 同じ フォルダー"
    run = ctx.run(data_file([("横の プログラム", command)]), recorder_beside=True)
    starts_row_zero(run)
    run.check_started(command)


@scenario
def empty_command_line(ctx):
    fails_on_start(ctx, lambda r: "", lambda run: "選んだ項目のコマンドラインが空です。")


@scenario
def missing_program(ctx):
    def command(run):
        return f'"{run.recorder_win.rsplit(chr(92), 1)[0]}\\ない.exe" 引数'
    fails_on_start(ctx, command, command)


@scenario
def too_long_command_line(ctx):
    # Handed to the system, a command line this long takes minutes to fail:
    # each prefix that ends at a space is tried as the program's name.
    def command(run):
        missing = f'{run.recorder_win.rsplit(chr(92), 1)[0]}\\ない プログラム'
        return (missing + " 引数" * 100000)[:200000]
    text = fails_on_start(ctx, command, lambda run: "コマンドラインが長すぎます (200,000 文字)")
    check("ない プログラム 引数 引数" in unbroken(text) and "…" in text,
          f"the failure report does not quote the command line's head: {text!r}")
    check(len(text) < 1000, f"the failure report is {len(text)} characters long")


@scenario
def relative_paths_mean_the_program_folder(ctx):
    """Started from another folder (the work folder, as every run is), a
    relative program path and a relative document mean the folder of
    Data.txt."""
    command = ".\\サブ\\記録.exe 相対 パス"
    run = ctx.run(data_file([("相対 パス", command)]), name="相対 の 実行")
    run.place_recorder(run.folder / "サブ" / "記録.exe")
    check(not (ctx.workdir / "サブ").exists(), "the current folder holds サブ too")
    starts_row_zero(run)
    run.check_started(command)

    run = ctx.run(lambda r: data_file([("相対 の 文書", ".\\文書 の フォルダー\\予定 表.perontae2e")]),
                  name="相対 の 文書")
    (run.folder / "文書 の フォルダー").mkdir()
    (run.folder / "文書 の フォルダー" / "予定 表.perontae2e").write_bytes(b"memo\r\n")
    document = windows_path(ctx.env, run.folder / "文書 の フォルダー" / "予定 表.perontae2e")
    opens = f'"{run.recorder_win}" "%1"'
    with registered(ctx, {
            "Software\\Classes\\.perontae2e": {"": {"": "PerontaE2e.Document"}},
            "Software\\Classes\\PerontaE2e.Document": {"shell\\open\\command": {"": opens}}}):
        starts_row_zero(run)
        run.check_started(f'"{run.recorder_win}" "{document}"')


@scenario
def environment_variables_expand(ctx):
    """A variable of the environment the program was started with becomes
    its value; a "%" that names none stays as written."""
    command = '"%PERONTA_E2E%\\記録 する.exe" %peronta_e2e% 100%E6%97%A5 %PERONTA_E2E_NAI%'
    run = ctx.run(data_file([("変数", command)]))
    folder = run.recorder_win.rsplit("\\", 1)[0]
    run.env = {name: value for name, value in run.env.items() if name != "PERONTA_E2E_NAI"}
    run.env["PERONTA_E2E"] = folder
    starts_row_zero(run)
    run.check_started(f'"{run.recorder_win}" {folder} 100%E6%97%A5 %PERONTA_E2E_NAI%')


@scenario
def url_with_blanks_goes_whole(ctx):
    recorder_folder = ctx.workdir / "a b"
    recorder_folder.mkdir()
    recorder = windows_path(ctx.env, recorder_folder) + "\\記録 する.exe"
    url = "peronta-e2e:会議 の 件?件名=予定 表"
    with registered(ctx, {"Software\\Classes\\peronta-e2e": {
            "": {"URL Protocol": ""}, "shell\\open\\command": {"": f'"{recorder}" "%1"'}}}):
        starts_through_the_shell(ctx, "URL", lambda r: url, lambda r: f'"{recorder}" "{url}"')


@scenario
def blank_command_line(ctx):
    fails_on_start(ctx, lambda r: " \t  ", lambda run: "選んだ項目のコマンドラインが空です。")
