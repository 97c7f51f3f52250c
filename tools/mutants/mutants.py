#!/usr/bin/python3
"""Shows that the tests catch the faults that matter: scripts/mutants.sh.

  mutants.py [--keep] [--workers N] [--table FILE] [ID...]

Clones HEAD into several scratch folders, the workers (nothing of this
tree's build is reused, only a copy of its Wine prefix when there is one),
each with a build folder of its own, and checks first that the tests of
each row pass unchanged. Then the rows of tools/mutants/mutants.tsv (or
only the IDs given) go out to the workers, several at once: a worker puts
the row's fault in, rebuilds, runs the row's tests and puts the file back.
A fault is caught when at least one of those tests fails; a row whose text
is not found once in its file, whose fault does not build, or whose regex
names no test is an error. Prints one line per row, in the table's order,
and then "N passed, M failed" (a caught fault passes); exits 1 unless every
row passed.

Each worker runs inside scripts/with-display.sh of its clone, with its own
Xvfb displays and prefix and one desktop for the tests that drive windows,
so nothing of this tree's Wine or display, nor another worker's, is
touched. One worker builds first, into a compiler cache of the run's own;
the others then build from it.
"""

import argparse
import concurrent.futures
import json
import math
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "helpers"))
from harness import copy_prefix  # noqa: E402
SCRATCH_PREFIX = "peronta-mutants-"
COLUMNS = ("id", "what", "file", "find", "replace", "preset", "tests")
PRESETS = ["host", "windows", "windows-x86"]
# What a worker writes on its standard output before each answer: the
# rest of its output is not the outside's to read.
ANSWER = "mutants-answer "
# What one worker takes at most: its displays and Wine servers, the tests
# it runs and its share of the builds.
WORKER_MIB = 1000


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


def tail(text, lines=30):
    return "\n".join(text.splitlines()[-lines:])


# ---------------------------------------------------------------- outside

def clear_stale_scratch(parent):
    """Scratch folders of runs that were killed: the run that made one (its
    id is in the name) and the workers that ran inside their displays (their
    ids are in <worker>/inside.pid; in inside.pid, for a run of one clone
    before there were workers) are all gone. The Wine servers of such a
    run's prefixes may still be up: they are ended first."""
    for folder in parent.glob(SCRATCH_PREFIX + "*"):
        workers = [folder, *folder.glob("*/")]
        pids = [folder.name[len(SCRATCH_PREFIX):]]
        pids += [(worker / "inside.pid").read_text().strip() for worker in workers
                 if (worker / "inside.pid").exists()]
        if any(not pid.isdigit() or Path("/proc", pid).exists() for pid in pids):
            continue
        print(f"removing {folder}, left by a run that was killed")
        for prefix in (worker / "wine-prefix" for worker in workers):
            if not prefix.is_dir():
                continue
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(prefix)),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        shutil.rmtree(folder, ignore_errors=True)


def worker_count(tasks):
    """As many workers as the machine holds, one a CPU as far as memory
    goes, and no more than there are tasks."""
    with open("/proc/meminfo") as meminfo:
        available = next(int(line.split()[1]) // 1024 for line in meminfo
                         if line.startswith("MemAvailable:"))
    return max(1, min(len(os.sched_getaffinity(0)), available // WORKER_MIB, tasks))


class Worker:
    """One clone of the commit with its build folders, and the part of this
    script that runs there inside scripts/with-display.sh, which takes one
    task at a time on its standard input and answers on its output."""

    def __init__(self, scratch, number, commit, table, env):
        self.name = str(number)
        self.folder = scratch / self.name
        self.folder.mkdir()
        clone = self.folder / "clone"
        for command in (["git", "clone", "--quiet", "--no-local", str(REPO), str(clone)],
                        ["git", "-C", str(clone), "checkout", "--quiet", "--detach", commit]):
            done = run(command, self.folder)
            if done.returncode != 0:
                sys.exit(f"{' '.join(command)} failed:\n{done.stdout}")
        env = dict(env, WINEPREFIX=str(self.folder / "wine-prefix"), PERONTA_DESKTOP_COUNT="1")
        shared = Path(os.environ.get("WINEPREFIX", REPO / "build" / "wine-prefix"))
        if (shared / ".ready").exists():
            copy_prefix(shared, self.folder / "wine-prefix")
        # The npm tools that scripts/setup.sh installed for this tree.
        npm_tools = REPO / "build" / "npm-tools"
        if npm_tools.is_dir():
            shutil.copytree(npm_tools, clone / "build" / "npm-tools", symlinks=True)
        inner = [str(clone / "scripts" / "with-display.sh"), sys.executable,
                 str(Path(__file__).resolve()), "--inside", str(self.folder), "--table",
                 str(table)]
        self.process = subprocess.Popen(inner, cwd=clone, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, errors="replace")

    def ask(self, task):
        """The worker's answer to one task; None when it has ended."""
        try:
            self.process.stdin.write(json.dumps(task) + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            return None
        for line in self.process.stdout:
            if line.startswith(ANSWER):
                return json.loads(line[len(ANSWER):])
            sys.stderr.write(f"worker {self.name}: {line}")
        return None

    def end(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        self.process.wait()


class Printer:
    """The rows' lines in the table's order, each as soon as it and every
    row before it are done, once the tests have passed unchanged."""

    def __init__(self):
        self.lines = {}
        self.next = 0
        self.held = True
        self.lock = threading.Lock()

    def done(self, index, line):
        with self.lock:
            self.lines[index] = line
            self.flush()

    def release(self):
        with self.lock:
            self.held = False
            self.flush()

    def flush(self):
        while not self.held and self.next in self.lines:
            print(self.lines.pop(self.next), flush=True)
            self.next += 1


def outside(args):
    commit = run(["git", "rev-parse", "HEAD"], REPO).stdout.strip()
    if run(["git", "status", "--porcelain", "--untracked-files=no"], REPO).stdout.strip():
        print("note: the tree has uncommitted changes; the faults go into a clone of HEAD, "
              f"{commit[:12]}, without them")
    rows, problems = read_table(args.table)
    if args.ids:
        unknown = set(args.ids) - {row.id for row in rows}
        if unknown:
            sys.exit(f"no such row: {', '.join(sorted(unknown))}")
        rows = [row for row in rows if row.id in args.ids]
    for problem in problems:
        print(problem)
    presets = sorted({row.preset for row in rows}, key=PRESETS.index)
    # One check a regex, of the tests unchanged, then the rows in order.
    checks = sorted({(row.preset, row.tests) for row in rows},
                    key=lambda check: (PRESETS.index(check[0]), check[1]))
    tasks = queue.Queue()
    for preset, regex in checks:
        tasks.put({"check": regex, "preset": preset})
    for index, row in enumerate(rows):
        tasks.put({"row": row.id, "index": index})
    count = args.workers or worker_count(len(checks) + len(rows))

    parent = Path(tempfile.gettempdir())
    clear_stale_scratch(parent)
    scratch = parent / f"{SCRATCH_PREFIX}{os.getpid()}"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir()
    workers = []
    try:
        # The table under test is this tree's, so a row can be tried before
        # it is committed.
        table = scratch / args.table.name
        shutil.copyfile(args.table, table)
        # One compiler cache for every worker, which takes paths within the
        # scratch folder as relative: the clones' builds share it.
        env = dict(os.environ, CCACHE_DIR=str(scratch / "ccache"), CCACHE_BASEDIR=str(scratch),
                   CMAKE_C_COMPILER_LAUNCHER="ccache", CMAKE_CXX_COMPILER_LAUNCHER="ccache")
        # Builds at once share the CPUs: the first one alone takes them all.
        shared_jobs = max(2, math.ceil(2 * len(os.sched_getaffinity(0)) / count))
        print(f"== {count} workers, each a clone of {commit[:12]} with its own build folders "
              "and desktop", flush=True)
        with concurrent.futures.ThreadPoolExecutor(count) as pool:
            workers = list(pool.map(lambda number: Worker(scratch, number, commit, table, env),
                                    range(1, count + 1)))
        started = time.monotonic()
        print(f"== building the presets ({', '.join(presets)}) and running the rows' tests "
              "unchanged", flush=True)
        answer = workers[0].ask({"build": presets})
        if answer is None or not answer["ok"]:
            sys.exit(f"the presets do not build:\n{answer['detail'] if answer else 'no answer'}")

        printer = Printer()
        broken = []
        checks_left = [len(checks)]
        results = {}
        lock = threading.Lock()

        def serve(worker):
            while not broken:
                try:
                    task = tasks.get_nowait()
                except queue.Empty:
                    return
                task["jobs"] = shared_jobs
                answer = worker.ask(task)
                if answer is None:
                    broken.append(f"worker {worker.name} ended early")
                    return
                with lock:
                    if "check" in task:
                        if not answer["ok"]:
                            broken.append(answer["detail"])
                            return
                        checks_left[0] -= 1
                        if checks_left[0] == 0:
                            print(f"   ({time.monotonic() - started:.0f} s)", flush=True)
                            printer.release()
                    else:
                        results[task["index"]] = answer["ok"]
                        printer.done(task["index"], answer["detail"])

        threads = [threading.Thread(target=serve, args=(worker,)) for worker in workers]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if broken:
            sys.exit(broken[0])
        passed = sum(results.values())
        failed = len(results) - passed + len(problems)
        print(f"{passed} passed, {failed} failed")
        return 0 if failed == 0 else 1
    finally:
        for worker in workers:
            worker.end()
        if args.keep:
            print(f"kept {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)


# ---------------------------------------------------------------- inside

def build(clone, preset, jobs=None):
    configured = run(["cmake", "--preset", preset], clone)
    if configured.returncode != 0:
        return configured
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(jobs)) if jobs else None
    return run(["cmake", "--build", "--preset", preset], clone, env=env)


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


def inside(args):
    """Answers the outside's tasks one at a time, one JSON line each: build
    presets, check a regex's tests unchanged, try a row."""
    folder = Path(args.inside)
    (folder / "inside.pid").write_text(f"{os.getpid()}\n")
    clone = folder / "clone"
    rows = {row.id: row for row in read_table(args.table)[0]}
    for line in sys.stdin:
        task = json.loads(line)
        if "build" in task:
            answer = {"ok": True, "detail": ""}
            for preset in task["build"]:
                built = build(clone, preset)
                if built.returncode != 0:
                    answer = {"ok": False, "detail": f"{preset}:\n{tail(built.stdout)}"}
                    break
        elif "check" in task:
            answer = check(clone, task["preset"], task["check"], task["jobs"])
        else:
            row = rows[task["row"]]
            started = time.monotonic()
            outcome, detail = try_row(clone, row, task["jobs"])
            mark = "PASS " if outcome else "FAIL "
            answer = {"ok": outcome, "detail": f"{mark} {row.id:<22} {detail}  [{row.what}; "
                                               f"{time.monotonic() - started:.0f} s]"}
        print(ANSWER + json.dumps(answer), flush=True)
    return 0


def check(clone, preset, regex, jobs):
    """Whether the regex's tests pass with no fault in."""
    built = build(clone, preset, jobs)
    if built.returncode != 0:
        return {"ok": False, "detail": f"the {preset} preset does not build:\n{tail(built.stdout)}"}
    _, failed, done = ctest(clone, preset, regex, stop_on_failure=False)
    if failed or done.returncode != 0:
        return {"ok": False, "detail": f"the tests fail without any fault ({', '.join(failed)}); "
                                       f"fix that first:\n{tail(done.stdout)}"}
    return {"ok": True, "detail": ""}


def try_row(clone, row, jobs):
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
        built = build(clone, row.preset, jobs)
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
    parser.add_argument("--workers", type=int, help="how many rows at once (default: as many "
                                                     "as the CPUs and memory hold)")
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
