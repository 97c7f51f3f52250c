#!/usr/bin/python3
"""End-to-end scenarios of the real program, on Windows or under Wine.

Each scenario copies the program into a fresh folder with its own Data.txt,
starts it, waits for its window with window_probe (which reads the window
from inside the program's UI thread), drives it with real keys and clicks
that window_probe sends through the system (SendInput), and checks what a
user sees or gets: the window, the message boxes, the programs started
(copies of a recorder that logs its own command line) and the exit code.

  e2e.py --list
  e2e.py --scenario NAME --exe ペロンタ.exe --probe window_probe.exe
         --recorder record_command_line.exe --artifacts DIR [--repo DIR]
         [--archive peronta-X.zip]

On Windows the programs run directly, with Windows' own paths; the shell
scenarios register their keys under HKCU for the run. Elsewhere they run
under Wine, which needs an X display with the project's Wine prefix
(scripts/with-display.sh gives both): with --repo the prefix of that
project's scripts/wine-env.sh, else the Wine environment the driver was
started in (WINEPREFIX and the rest, as with-display.sh exports them).
Without DISPLAY a scenario skips. Exit code 0 passed, 1 failed, 77 skipped (the
reason on standard output). Writes files only under the artifacts folder
(and, through the programs it starts, the temporary folder); the shell
scenarios' registry keys are removed when they end, pass or fail.

The driver is the package driver/; the scenarios, one module per subject,
are in scenarios/.
"""

import sys

# Run from the source tree and from the test bundle alike: no __pycache__
# left beside them.
sys.dont_write_bytecode = True

from driver.main import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
