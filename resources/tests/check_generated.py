#!/usr/bin/python3
"""Fails when a generated picture or icon in git differs from what its generator makes now."""

import filecmp
import pathlib
import subprocess
import sys
import tempfile

RESOURCES = pathlib.Path(__file__).resolve().parent.parent
GENERATED = {
    "make_background.py": ["background.bmp"],
    "make_icon.py": ["app.ico", "app_icon_32.bin", "app_icon_16.bin", "app_icon_group.bin"],
}


def main():
    stale = []
    for generator, outputs in GENERATED.items():
        with tempfile.TemporaryDirectory() as scratch:
            out = pathlib.Path(scratch)
            subprocess.run([sys.executable, RESOURCES / generator, out], check=True,
                           stdout=subprocess.DEVNULL)
            stale += [name for name in outputs
                      if not filecmp.cmp(out / name, RESOURCES / name, shallow=False)]
    if stale:
        sys.exit(f"out of date, run the generators again: {', '.join(stale)}")


if __name__ == "__main__":
    main()
