"""The command: its arguments, --list, and one scenario run with its exit
code (0 passed, 1 failed, 77 skipped) and its line of outcome."""

import argparse
import importlib
import os
import sys

import scenarios
from driver.context import Context
from driver.environment import WINDOWS
from driver.outcome import SKIP, Failed, Skipped, untested
from driver.registry import SCENARIOS


def main():
    # A console or pipe of Windows may take no Japanese or emoji: the reason
    # for a failure must still come through.
    sys.stdout.reconfigure(errors="backslashreplace")
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--scenario")
    parser.add_argument("--exe")
    parser.add_argument("--probe")
    parser.add_argument("--recorder")
    parser.add_argument("--artifacts")
    parser.add_argument("--repo")
    parser.add_argument("--archive", help="the release zip")
    args = parser.parse_args()
    if args.list:
        print("\n".join(scenarios.listed()))
        return 0
    if args.scenario not in SCENARIOS:
        parser.error(f"unknown scenario {args.scenario!r}")
    if not WINDOWS and not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY; run the tests through scripts/with-display.sh")
        return SKIP
    if WINDOWS:
        # The screenshots are read with Pillow; a Windows Python may lack it.
        try:
            importlib.import_module("PIL.Image")
        except ImportError:
            missing = untested("Pillow is not installed (py -m pip install pillow)")
            if isinstance(missing, Failed):
                print(f"FAILED {args.scenario}: {missing}")
                return 1
            print(f"skipped {args.scenario}: {missing}")
            return SKIP
    try:
        ctx = Context(args)
    except Skipped as reason:
        print(f"skipped {args.scenario}: {reason}")
        return SKIP
    try:
        SCENARIOS[args.scenario](ctx)
    except Skipped as reason:
        print(f"skipped {args.scenario}: {reason}")
        return SKIP
    except Failed as failure:
        try:
            ctx.screenshot("failure.png")
        except Exception:
            pass
        print(f"FAILED {args.scenario}: {failure}")
        print(f"artifacts (last probe report, screenshots): {ctx.artifacts}")
        return 1
    finally:
        ctx.close()
    print(f"passed {args.scenario}")
    return 0
