"""The benchmark's targets, written here alone: scripts/bench.sh's table
checks each figure against them, and the exe check of the tests
(tests/hardening/check_exe.py) holds the exe to its size.

Start-up is the median time to a visible window over that of the bare
window of the same architecture, and over that of the floor window (the
bare window reading the same Data.txt in the plainest way), measured in one
interleaved series. The
working sets are the peak over the bare window's, in bytes or as a multiple
of Data.txt's size.
"""

KIB = 1 << 10
MIB = 1 << 20

# case label -> the greatest ratio to the bare window.
START_UP = {
    "three": 1.05,
    "hundred": 1.05,
    "kib100": 2.0,
    "line": 3.0,
    "mixed200": 2.1,
    "mixedline": 2.8,
}

# case label -> the greatest ratio to the floor window.
START_UP_FLOOR = {
    "three": 1.05,
    "hundred": 1.05,
    "kib100": 1.05,
    "line": 1.05,
    "mixed200": 1.05,
    "mixedline": 1.05,
}

# case label -> ("bytes", n) or ("file", multiple of Data.txt's size).
PEAK_WORKING_SET = {
    "three": ("bytes", 2 * MIB),
    "kib100": ("file", 2.5),
    "line": ("file", 3.0),
    "mixed200": ("file", 2.5),
    "mixedline": ("file", 3.0),
}

# build -> the greatest size of the shipped exe, in bytes.
EXE_SIZE = {
    "x64": 96 * KIB,
    "x86": 120 * KIB,
}
