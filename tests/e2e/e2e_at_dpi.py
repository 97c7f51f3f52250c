#!/usr/bin/python3
"""The end-to-end scenarios on a display at another scaling, under Wine: in
a copy of the project's Wine prefix whose LogPixels is set (144 dpi is
150 %), through ctest on a private display. The project's own prefix is
left as it is, and the copy is removed afterwards.

  tests/e2e/e2e_at_dpi.py [--dpi 144] [--tests REGEX] [ctest arguments...]

Run from a clone after `cmake --preset windows && cmake --build --preset
windows`. Prints what the driver reads of the display, ctest's summary and
the reason of every skip; the exit code is ctest's.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "helpers"))
import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dpi", type=int, default=144)
    parser.add_argument("--tests", default=r"e2e\.",
                        help="a ctest regex (every scenario of both builds)")
    args, ctest_arguments = parser.parse_known_args()
    build = REPO / "build" / "windows"
    probe = build / "test-programs" / "window_probe.exe"
    if not probe.exists():
        parser.error(f"no {probe}: build the windows preset first")

    scripts = REPO / "scripts"
    shared = subprocess.run(
        ["bash", "-c", 'source "$1/wine-env.sh" && wine_prefix_ready && printf %s "$WINEPREFIX"',
         "-", scripts], capture_output=True, text=True, check=True).stdout
    copy = REPO / "build" / f"wine-prefix-{args.dpi}dpi"
    shutil.rmtree(copy, ignore_errors=True)
    harness.copy_prefix(shared, copy)
    env = dict(os.environ, WINEPREFIX=str(copy))
    try:
        subprocess.run([str(scripts / "wine-run.sh"), "reg", "add", "HKCU\\Control Panel\\Desktop",
                        "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(args.dpi), "/f"],
                       env=env, check=True, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=env, check=True)
        # The display as the driver reads it, then the scenarios, on one display.
        command = (f'"{scripts}/wine-run.sh" "{probe}" --display && echo && '
                   f'ctest --preset windows -R "{args.tests}" --output-on-failure '
                   + " ".join(f'"{a}"' for a in ctest_arguments))
        done = subprocess.run([str(scripts / "with-display.sh"), "bash", "-c", command],
                              cwd=REPO, env=env)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        shutil.rmtree(copy, ignore_errors=True)
        Path(f"{copy}.lock").unlink(missing_ok=True)

    log = build / "Testing" / "Temporary" / "LastTest.log"
    reasons = re.findall(r"^skipped (\S+): (.*)$", log.read_text(errors="replace"), re.M)
    if reasons:
        print(f"\nSkipped at {args.dpi} dpi:")
        for name, reason in reasons:
            print(f"  e2e.{name}: {reason}")
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
