#!/usr/bin/python3
"""Start-up benchmark under Wine: the real exe with each Data.txt against
the bare window and against the floor window (the same window doing the
plainest reading of the same Data.txt), the three started in turn by
startup_bench.exe, then one table of every figure with its target (and the
host reader benchmark's figures when its output is given). A benchmark: it
measures and reports, it asserts nothing.

  startup_bench.py --bench startup_bench.exe --exe ペロンタ.exe --bare bare_window.exe
                   --floor floor_window.exe --scripts DIR --work DIR [--runs N]
                   [--reader-output FILE]
"""

import argparse
import os
import random
import re
import shutil
import statistics
import sys

import pefile

# The fixtures and the Wine runner are the hardening tests' harness.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "helpers"))
import harness  # noqa: E402
import targets  # noqa: E402

MIB = 1 << 20
KIB = 1 << 10


def parse_args():
    parser = argparse.ArgumentParser()
    for name in ("bench", "exe", "bare", "floor", "scripts", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--runs", type=int, default=61)
    parser.add_argument("--reader-output", help="what the host reader benchmark printed")
    parser.add_argument("--build", required=True, choices=sorted(targets.EXE_SIZE),
                        help="the build: x64 or x86")
    parser.add_argument("--cases", help="a regex: only the cases whose label matches")
    return parser.parse_args()


def cases(work):
    """(label, description, program, floor program, Data.txt size) of every
    case; the floor window reads the same Data.txt beside it."""
    made = []

    def case(label, description, program, write):
        if label != "bare" and ARGS.cases and not re.search(ARGS.cases, label):
            return
        folder = harness.fresh_folder(work, label)
        copies = []
        for source in (program, ARGS.floor) if write else (program,):
            copies.append(os.path.join(folder, os.path.basename(source)))
            shutil.copyfile(source, copies[-1])
        path = write(folder) if write else None
        made.append((label, description, copies[0], copies[-1], os.path.getsize(path) if path else 0))

    case("bare", "bare window", ARGS.bare, None)
    case("three", "3 entries", ARGS.exe, lambda f: harness.data_file(f, harness.three_entries()))
    case("hundred", "100 entries", ARGS.exe,
         lambda f: harness.data_file(f, harness.hundred_entries()))
    case("kib100", "100 × 100 KiB", ARGS.exe,
         lambda f: harness.data_file(f, harness.hundred_entries_of_100kb()))
    case("line", "50 MiB line (fatal box)", ARGS.exe, harness.write_line_of_50mb)
    # Japanese as lists hold it: the code page's double bytes among single ones.
    case("mixed200", "100 × 200 KiB mixed Japanese", ARGS.exe,
         lambda f: harness.data_file(f, harness.hundred_mixed_entries_of_200kb()))
    case("mixedline", "50 MiB mixed Japanese command line", ARGS.exe,
         lambda f: harness.data_file(f, harness.pair_with_50mb_mixed_command_line()))
    return made


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def ratio_interval(case_times, bare_times, resamples=2000):
    """95 % bootstrap interval of median(case) / median(bare), resampling
    whole rounds so that each pair measured together stays together."""
    rounds = sorted(case_times.keys() & bare_times.keys())
    rng = random.Random(1)
    ratios = []
    for _ in range(resamples):
        sample = [rng.choice(rounds) for _ in rounds]
        ratios.append(statistics.median(case_times[r] for r in sample) /
                      statistics.median(bare_times[r] for r in sample))
    ratios.sort()
    return ratios[int(0.025 * resamples)], ratios[int(0.975 * resamples) - 1]


def reader_rows(path):
    """The summary lines of the host reader benchmark, as table rows."""
    if not path or not os.path.exists(path):
        return [("reader benchmark (host)", "not run: no output from the host build's "
                 "`benchmark` target", "", "")]
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    header = next((i for i, line in enumerate(lines) if line.startswith("fixture ")), None)
    if header is None:
        return [("reader benchmark (host)", "no summary table in " + path, "", "")]
    rows = []
    for line in lines[header + 1:]:
        match = re.match(r"(.+?)\s+([\d.]+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+([\d.]+)$", line)
        if not match:
            break
        fixture, mib, plain, split, decode, reader, relative = match.groups()
        rows.append((f"reader (host): {fixture.strip()}, {mib} MiB",
                     f"{reader} MiB/s (plain read {plain}, split {split}, decode {decode}); "
                     f"reader/(plain+decode) time {relative}", "", ""))
    return rows


def peak_limit(label, size):
    """(bytes, how it reads) of the case's working-set target; None without one."""
    if label not in targets.PEAK_WORKING_SET:
        return None
    unit, amount = targets.PEAK_WORKING_SET[label]
    if unit == "bytes":
        return amount, f"≤ bare + {amount / MIB:g} MiB"
    return amount * size, f"≤ bare + {amount:g} × file"


def exe_row(path):
    pe = pefile.PE(path, fast_load=True)
    stripped = (pe.FILE_HEADER.PointerToSymbolTable == 0 and pe.FILE_HEADER.NumberOfSymbols == 0
                and not any(s.Name.rstrip(b"\0").startswith(b".debug") for s in pe.sections))
    size = os.path.getsize(path)
    limit = targets.EXE_SIZE[ARGS.build]
    return ("shipped exe", f"{size / KIB:.1f} KiB ({size} bytes), "
            f"{'stripped' if stripped else 'NOT stripped'}",
            f"≤ {limit / KIB:.1f} KiB ({limit} bytes), stripped",
            "yes" if stripped and size <= limit else "NO")


def series(wine, bare, label, path, floor):
    """One interleaved series of the bare window, the floor window and one
    case: round -> milliseconds, peak working sets and endings of each.
    Round 0 warms the caches and is left out."""
    completed = wine.run(ARGS.bench, "--runs", str(ARGS.runs + 1), "--timeout-ms", "60000",
                         f"bare={harness.windows_path(bare)}",
                         f"floor={harness.windows_path(floor)}",
                         f"{label}={harness.windows_path(path)}", timeout=3600)
    times, peaks, endings = {}, {}, {}
    for line in completed.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        if len(fields) != 6:
            continue
        name, round_, ms, peak, outcome, code = fields
        endings.setdefault(name, []).append(f"{outcome}/{code}")
        if int(round_) > 0:
            times.setdefault(name, {})[int(round_)] = float(ms)
            peaks.setdefault(name, []).append(int(peak))
    if set(times) != {"bare", "floor", label}:
        sys.exit(f"the {label} series measured nothing:\n" +
                 completed.stderr.decode("utf-8", "replace")[-3000:])
    return times, peaks, endings


def main():
    made = cases(os.path.join(ARGS.work, "bench"))
    wine = harness.Wine(ARGS.scripts)
    bare = made[0][2]
    # Each case against the bare and the floor window in a series of its
    # own, so that a heavy case does not slow the light ones that follow it.
    measured = {label: series(wine, bare, label, path, floor)
                for label, _, path, floor, _ in made[1:]}
    times = {label: t[label] for label, (t, _, _) in measured.items()}
    peaks = {label: p[label] for label, (_, p, _) in measured.items()}
    outcomes = {label: e[label] for label, (_, _, e) in measured.items()}
    times["bare"] = {(label, r): ms for label, (t, _, _) in measured.items()
                     for r, ms in t["bare"].items()}
    peaks["bare"] = [peak for _, p, _ in measured.values() for peak in p["bare"]]
    outcomes["bare"] = [ending for _, _, e in measured.values() for ending in e["bare"]]

    expected_exit = {"line": "window/1"}
    rows = []
    for label, description, _, _, size in made:
        values = list(times[label].values())
        q1, q3 = quartiles(values)
        ending = sorted(set(outcomes[label]))
        good_ending = ending == [expected_exit.get(label, "window/0")]
        spread = (f"median {statistics.median(values):.1f} ms, IQR {q1:.1f}–{q3:.1f}, "
                  f"range {min(values):.1f}–{max(values):.1f}; ends {', '.join(ending)}")
        if label == "bare":
            rows.append((f"start-up: {description}, all series", spread,
                         "every run shows its window", "yes" if good_ending else "NO"))
            rows.append((f"peak working set: {description}",
                         f"{statistics.median(peaks['bare']) / MIB:.1f} MiB", "", ""))
            continue
        # Against the bare window of the same series.
        bare_times, bare_peaks = measured[label][0]["bare"], measured[label][1]["bare"]
        ratio = statistics.median(values) / statistics.median(bare_times.values())
        low, high = ratio_interval(times[label], bare_times)
        target = targets.START_UP[label]
        rows.append((f"start-up: {description} / bare",
                     f"{ratio:.3f} (95 % CI {low:.3f}–{high:.3f}); {spread}",
                     f"≤ {target:.2f}, never a timeout",
                     "yes" if ratio <= target and good_ending else "NO"))
        # Against the floor window of the same series, which read the same file.
        floor_times = measured[label][0]["floor"]
        floor_ending = sorted(set(measured[label][2]["floor"]))
        floor_median = statistics.median(floor_times.values())
        floor_ratio = statistics.median(values) / floor_median
        low, high = ratio_interval(times[label], floor_times)
        target = targets.START_UP_FLOOR[label]
        rows.append((f"start-up: {description} / floor",
                     f"{floor_ratio:.3f} (95 % CI {low:.3f}–{high:.3f}); floor median "
                     f"{floor_median:.1f} ms, {floor_median / statistics.median(bare_times.values()):.3f}"
                     f" × bare; floor ends {', '.join(floor_ending)}",
                     f"≤ {target:.2f}",
                     "yes" if floor_ratio <= target else "NO"))
        peak = statistics.median(peaks[label])
        extra = peak - statistics.median(bare_peaks)
        figure = f"{extra / MIB:+.1f} MiB ({peak / MIB:.1f} MiB)"
        if size >= MIB:
            figure += f", {extra / size:.2f} × the file's {size / MIB:.1f} MiB"
        limit = peak_limit(label, size)
        rows.append((f"peak working set: {description} − bare", figure,
                     limit[1] if limit else "",
                     ("yes" if extra <= limit[0] else "NO") if limit else ""))
    rows.append(exe_row(ARGS.exe))
    rows += reader_rows(ARGS.reader_output)

    build = f" of the {ARGS.build} build"
    print(f"\nStart-up under Wine{build}: per case, {ARGS.runs} rounds of it, the bare window and "
          f"the floor window in turn (after one warm-up); times from CreateProcessW to a visible "
          f"window")
    header = ("figure", "measured", "target", "met")
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(4)]
    for row in [header, tuple("-" * w for w in widths)] + rows:
        print(" | ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip())
    shutil.rmtree(os.path.join(ARGS.work, "bench"), ignore_errors=True)


if __name__ == "__main__":
    ARGS = parse_args()
    harness.require_display()
    main()
