"""The scenarios by name: the @scenario decorator registers each one as its
module is imported."""

SCENARIOS = {}


def scenario(function):
    # Two scenarios of one name in two modules: the later would silently
    # replace the earlier.
    if function.__name__ in SCENARIOS:
        raise ValueError(f"two scenarios are named {function.__name__}")
    SCENARIOS[function.__name__] = function
    return function
