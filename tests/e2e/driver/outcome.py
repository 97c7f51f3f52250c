"""How a scenario ends: the exit code of a skip, Failed and Skipped, what
ends one whose window could not be tested, and the checks that fail it."""

import os

SKIP = 77

# Set by the bundle's runner on CI, naming why: there a scenario that could
# not test the window fails, for a run that tested nothing must not pass.
GUI_REQUIRED = "PERONTA_GUI_REQUIRED"


class Failed(Exception):
    pass


class Skipped(Exception):
    """The scenario cannot run on this system or without an input; the reason."""


def untested(reason):
    """What ends a scenario whose window could not be tested for `reason`:
    a skip with it, or on CI a failure."""
    required = os.environ.get(GUI_REQUIRED)
    return Failed(f"{reason}; {required}") if required else Skipped(reason)


def check(condition, message):
    if not condition:
        raise Failed(message)


def check_equal(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")
