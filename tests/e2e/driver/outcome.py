"""How a scenario ends: the exit code of a skip, Failed and Skipped, and the
checks that fail it."""

SKIP = 77


class Failed(Exception):
    pass


class Skipped(Exception):
    """The scenario cannot run on this system or without an input; the reason."""


def check(condition, message):
    if not condition:
        raise Failed(message)


def check_equal(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")
