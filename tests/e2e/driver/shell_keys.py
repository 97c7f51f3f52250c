"""Registry keys that a scenario gives the shell for its run (associations,
URL schemes, App Paths), removed when it ends."""

import contextlib
import subprocess

from driver.environment import WINDOWS, windows_path, windows_program
from driver.outcome import Skipped, check


@contextlib.contextmanager
def registered(ctx, trees, view64=False):
    """Registry keys for the duration, as {root: {subkey or "": {value name
    or "": data}}}, each root a path below the hive ("Software\\Classes\\x").
    On Windows under HKCU, which the shell honours without administrator
    rights; under Wine under HKLM of the prefix, as Wine's shell reads
    associations and App Paths from there only. With `view64`, under HKLM in
    its 64-bit view alone, the one a 64-bit installer writes (on Windows
    that needs an elevated prompt). Each root is removed with all below it
    afterwards, even when the scenario fails, and first, after a killed
    run."""
    hive = "HKEY_CURRENT_USER" if WINDOWS and not view64 else "HKEY_LOCAL_MACHINE"
    # Each root in the other view too is removed, so that only the one asked
    # for holds it.
    views = ["/reg:64", "/reg:32"] if view64 else [None]

    def import_reg(name, body, view=views[0]):
        path = ctx.artifacts / name
        text = "Windows Registry Editor Version 5.00\r\n\r\n" + body
        path.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
        done = subprocess.run(windows_program("reg", "import", windows_path(ctx.env, path),
                                              *([view] if view else [])),
                              env=ctx.env, capture_output=True, stdin=subprocess.DEVNULL)
        if done.returncode != 0 and WINDOWS and view64 and not elevated():
            raise Skipped("registering under HKLM needs an elevated prompt")
        check(done.returncode == 0, f"reg import {name} failed: {done.stderr!r}")

    def quoted(text):
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'

    removal = "".join(f"[-{hive}\\{root}]\r\n\r\n" for root in trees)
    for view in views:
        import_reg("unregister.reg", removal, view)
    try:
        import_reg("register.reg", "".join(
            f"[{hive}\\{root}{chr(92) + subkey if subkey else ''}]\r\n" + "".join(
                f"{'@' if name == '' else quoted(name)}={quoted(data)}\r\n"
                for name, data in values.items()) + "\r\n"
            for root, subkeys in trees.items() for subkey, values in subkeys.items()))
        yield
    finally:
        for view in views:
            import_reg("unregister.reg", removal, view)


def elevated():
    """Whether this Windows process runs elevated (with an administrator's
    full token)."""
    import ctypes
    return bool(ctypes.windll.shell32.IsUserAnAdmin())
