#!/usr/bin/python3
"""Shows that the tests catch the faults that matter: scripts/mutants.sh.

  mutants.py [--keep] [--table FILE] [ID...]

Clones HEAD into a scratch folder (nothing of this tree's build is reused,
only a copy of its Wine prefix when there is one), builds each preset that
the table names and checks that the rows' tests pass there. Then, for each
row of tools/mutants/mutants.tsv (or only the IDs given), it puts the fault in,
rebuilds, runs the row's tests and puts the file back. A fault is caught
when at least one of those tests fails; a row whose text is not found once
in its file, whose fault does not build, or whose regex names no test is an
error. Prints one line per row and then "N passed, M failed" (a caught
fault passes); exits 1 unless every row passed.

The builds and tests run inside scripts/with-display.sh of the clone, with
its own Xvfb, so nothing of this tree's Wine or display is touched.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "helpers"))
from harness import copy_prefix  # noqa: E402
SCRATCH_PREFIX = "peronta-mutants-"
COLUMNS = ("id", "what", "file", "find", "replace", "preset", "tests")


class Row:
    def __init__(self, number, fields):
        self.number = number
        for name, value in zip(COLUMNS, fields):
            setattr(self, name, value)


def read_table(path):
    rows, problems = [], []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != len(COLUMNS):
            problems.append(f"{path.name}:{number}: {len(fields)} columns, not {len(COLUMNS)}")
            continue
        rows.append(Row(number, fields))
    return rows, problems


def run(command, cwd, **options):
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace", **options)


# ---------------------------------------------------------------- outside

def clear_stale_scratch(parent):
    """Scratch folders of runs that were killed: the run that made one (its
    id is in the name) and the part that ran inside the display (its id is
    in inside.pid) are both gone. The Wine server of such a run's prefix may
    still be up: it is ended first."""
    for folder in parent.glob(SCRATCH_PREFIX + "*"):
        pids = [folder.name[len(SCRATCH_PREFIX):]]
        inner = folder / "inside.pid"
        if inner.exists():
            pids.append(inner.read_text().strip())
        if any(not pid.isdigit() or Path("/proc", pid).exists() for pid in pids):
            continue
        print(f"removing {folder}, left by a run that was killed")
        prefix = folder / "wine-prefix"
        if prefix.exists():
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(prefix)),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        shutil.rmtree(folder, ignore_errors=True)


def outside(args):
    commit = run(["git", "rev-parse", "HEAD"], REPO).stdout.strip()
    if run(["git", "status", "--porcelain", "--untracked-files=no"], REPO).stdout.strip():
        print("note: the tree has uncommitted changes; the faults go into a clone of HEAD, "
              f"{commit[:12]}, without them")
    parent = Path(tempfile.gettempdir())
    clear_stale_scratch(parent)
    scratch = parent / f"{SCRATCH_PREFIX}{os.getpid()}"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir()
    try:
        clone = scratch / "clone"
        for command in (["git", "clone", "--quiet", "--no-local", str(REPO), str(clone)],
                        ["git", "-C", str(clone), "checkout", "--quiet", "--detach", commit]):
            done = run(command, scratch)
            if done.returncode != 0:
                sys.exit(f"{' '.join(command)} failed:\n{done.stdout}")
        # The table under test is this tree's, so a row can be tried before
        # it is committed.
        shutil.copyfile(args.table, scratch / args.table.name)

        env = dict(os.environ)
        env["WINEPREFIX"] = str(scratch / "wine-prefix")
        shared = Path(os.environ.get("WINEPREFIX", REPO / "build" / "wine-prefix"))
        if (shared / ".ready").exists():
            copy_prefix(shared, scratch / "wine-prefix")
        # The npm tools that scripts/setup.sh installed for this tree.
        npm_tools = REPO / "build" / "npm-tools"
        if npm_tools.is_dir():
            shutil.copytree(npm_tools, clone / "build" / "npm-tools", symlinks=True)
        inner = [str(clone / "scripts" / "with-display.sh"), sys.executable,
                 str(Path(__file__).resolve()), "--inside", str(scratch), *args.ids]
        return subprocess.run(inner, cwd=clone, env=env, stdin=subprocess.DEVNULL).returncode
    finally:
        if args.keep:
            print(f"kept {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)


# ---------------------------------------------------------------- inside

def build(clone, preset):
    configured = run(["cmake", "--preset", preset], clone)
    if configured.returncode != 0:
        return configured
    return run(["cmake", "--build", "--preset", preset], clone)


def ctest(clone, preset, regex, stop_on_failure):
    """(names of the tests that ran, names of those that failed, output)."""
    command = ["ctest", "--preset", preset, "-R", regex, "--no-tests=error",
               "--output-on-failure"]
    if stop_on_failure:
        command.append("--stop-on-failure")
    done = run(command, clone)
    ran = re.findall(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.+", done.stdout, re.M)
    failed = re.findall(r"^\s*\d+ - (\S+) \((?!Skipped|Disabled)[^)]*\)$",
                        done.stdout.split("The following tests FAILED:")[-1], re.M) \
        if "The following tests FAILED:" in done.stdout else []
    return ran, failed, done


def tail(text, lines=30):
    return "\n".join(text.splitlines()[-lines:])


def inside(args):
    scratch = Path(args.inside)
    (scratch / "inside.pid").write_text(f"{os.getpid()}\n")
    clone = scratch / "clone"
    rows, problems = read_table(next(scratch.glob("*.tsv")))
    if args.ids:
        unknown = set(args.ids) - {row.id for row in rows}
        if unknown:
            sys.exit(f"no such row: {', '.join(sorted(unknown))}")
        rows = [row for row in rows if row.id in args.ids]
    for problem in problems:
        print(problem)

    started = time.monotonic()
    presets = sorted({row.preset for row in rows}, key=["host", "windows", "windows-x86"].index)
    for preset in presets:
        print(f"== building the {preset} preset and running its rows' tests unchanged", flush=True)
        built = build(clone, preset)
        if built.returncode != 0:
            sys.exit(f"the {preset} preset does not build:\n{tail(built.stdout)}")
        # One regex at a time: CMake's regular expressions take few groups.
        for regex in sorted({row.tests for row in rows if row.preset == preset}):
            _, failed, done = ctest(clone, preset, regex, stop_on_failure=False)
            if failed or done.returncode != 0:
                sys.exit(f"the tests fail without any fault ({', '.join(failed)}); fix that "
                         f"first:\n{tail(done.stdout)}")
    print(f"   ({time.monotonic() - started:.0f} s)", flush=True)

    passed = failed_rows = 0
    failed_rows += len(problems)
    for row in rows:
        row_started = time.monotonic()
        outcome, detail = try_row(clone, row)
        seconds = time.monotonic() - row_started
        mark = "PASS " if outcome else "FAIL "
        print(f"{mark} {row.id:<22} {detail}  [{row.what}; {seconds:.0f} s]", flush=True)
        if outcome:
            passed += 1
        else:
            failed_rows += 1
    print(f"{passed} passed, {failed_rows} failed")
    return 0 if failed_rows == 0 else 1


def try_row(clone, row):
    """(caught, what to print)."""
    path = clone / row.file
    if not path.is_file():
        return False, f"ERROR stale row: no file {row.file}"
    original = path.read_bytes()
    text = original.decode("utf-8")
    found = text.count(row.find)
    if found != 1:
        where = "not found" if found == 0 else f"found {found} times"
        return False, f"ERROR stale row: the text to find is {where} in {row.file}"
    try:
        path.write_bytes(text.replace(row.find, row.replace).encode("utf-8"))
        built = build(clone, row.preset)
        if built.returncode != 0:
            return False, f"ERROR the fault does not build:\n{tail(built.stdout, 8)}"
        ran, failed, done = ctest(clone, row.preset, row.tests, stop_on_failure=True)
        if not ran:
            return False, f"ERROR no test matches {row.tests}:\n{tail(done.stdout, 5)}"
        if failed:
            # A test program that runs many cases names the ones that failed.
            cases = sorted(set(re.findall(r"^\[  FAILED  \] ([A-Za-z_]\w*\.\S+)", done.stdout,
                                          re.M)) - set(failed))
            return True, "caught by " + ", ".join(failed) + (f" ({', '.join(cases)})"
                                                             if cases else "")
        return False, f"NOT CAUGHT by the {len(ran)} tests matching {row.tests}"
    finally:
        # A new time stamp, so the next build compiles the file again.
        path.write_bytes(original)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--table", type=Path, default=REPO / "tools" / "mutants" / "mutants.tsv")
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    parser.add_argument("ids", nargs="*", help="only these rows")
    args = parser.parse_args()
    started = time.monotonic()
    code = inside(args) if args.inside else outside(args)
    if not args.inside:
        print(f"mutants.sh took {time.monotonic() - started:.0f} s")
    return code


if __name__ == "__main__":
    sys.exit(main())
