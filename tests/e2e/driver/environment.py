"""Where the programs run: natively on Windows or under Wine, the commands
that start them there, the probe runner with its tries again when Wine
itself failed, Windows' names of paths, and how long to wait for things."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from driver.outcome import Skipped, check


# Natively on Windows; otherwise the programs run under Wine.
WINDOWS = sys.platform == "win32"


# How long to wait for what follows a step at once: a window, a focus change,
# a started program. The Wine unit tests run beside these scenarios and slow
# every answer while they do, so the bound has room; a passing run never
# waits it out, since nothing here waits to see that something does not
# happen.
PATIENCE = 30.0


def wine_environment(repo):
    """The environment of scripts/wine-env.sh, with the prefix made if need be;
    without the project, the Wine environment this driver was started in."""
    if repo is None:
        if "WINEPREFIX" not in os.environ:
            raise Skipped("under Wine the scenarios need --repo (for scripts/wine-env.sh) "
                          "or the Wine environment of scripts/with-display.sh")
        return dict(os.environ)
    script = f'source "{repo}/scripts/wine-env.sh" && wine_prefix_ready && env -0'
    out = subprocess.run(["bash", "-c", script], check=True, capture_output=True).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    return env


def windows_program(program, *arguments):
    """The command that runs a Windows program here: under Wine, a 64-bit one
    given by its file with the 64-bit loader, as scripts/wine-env.sh's
    wine_loader chooses."""
    if WINDOWS:
        return [str(program), *arguments]
    loader = "wine"
    if Path(program).is_file() and exe_bits(program) == 64:
        loader = shutil.which("wine64") or "/usr/lib/wine/wine64"
    return [loader, str(program), *arguments]


def system_program(bits, name, *arguments):
    """The command that runs a program of the system's own (notepad.exe) in
    its 32-bit or 64-bit form: the probe reads windows only inside a process
    of its own bitness, which is the program's under test."""
    if WINDOWS:
        root = os.environ["SystemRoot"]
        if bits == 32:
            folder = "SysWOW64" if os.path.isdir(os.path.join(root, "SysWOW64")) else "System32"
        else:
            # A 32-bit Python reaches the 64-bit System32 as Sysnative.
            folder = "System32" if sys.maxsize > 2**32 else "Sysnative"
        return [os.path.join(root, folder, name), *arguments]
    # Debian's wine starts a system program in its 32-bit form; wine64 in its 64-bit one.
    loader = "wine" if bits == 32 else (shutil.which("wine64") or "/usr/lib/wine/wine64")
    return [loader, name, *arguments]


def with_wine_errors(env):
    """The environment for window_probe and the program: under Wine with
    Wine's own errors shown, so that one that never got to run says why."""
    return env if WINDOWS else dict(env, WINEDEBUG="err+all")


# Wine's 64-bit loader now and then, under load, fails before a program's
# first instruction, or crashes in the C library's exit after the program
# has returned; seen here about once in a thousand starts of window_probe.
# Neither says anything of what the probe or the program would have done.
WINE_FAILED_TO_START = b"wine: failed to map the shared user data"
WINE_CRASHED_AT_EXIT = b"Inconsistency detected by ld.so: dl-fini.c"
PROBE_TRIES = 3


def run_probe(command, env, timeout, output=None):
    """Runs window_probe: (exit code, standard output, standard error), the
    output into the file `output` when given (then standard error is in it
    too). A start that Wine itself failed is tried again, since nothing of
    the probe ran; an exit code that Wine lost after the probe had returned
    is None."""
    for attempt in range(PROBE_TRIES):
        if output is None:
            done = subprocess.run(command, env=with_wine_errors(env), capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=timeout)
            code, out, errors = done.returncode, done.stdout, done.stderr
        else:
            with open(output, "wb") as file:
                code = subprocess.run(command, env=with_wine_errors(env), stdout=file,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                      timeout=timeout).returncode
            out = errors = Path(output).read_bytes()
        if code in (0, 2, 3) or WINDOWS:
            return code, out, errors
        if WINE_CRASHED_AT_EXIT in errors:
            return None, out, errors
        if WINE_FAILED_TO_START not in errors or attempt + 1 == PROBE_TRIES:
            return code, out, errors
        print(f"note: Wine did not start window_probe ({errors.strip()[-200:]!r}); again")


def windows_path(env, path):
    """The Windows name of a path, as the program started by it is named:
    absolute, with no link followed. Path.resolve() would follow a junction,
    a subst or mapped drive (and from Python 3.13 expand 8.3 names), and the
    program, started by the path as given, would then be named otherwise.
    On Windows in its long form, as the shell fills in %1, for TEMP may be
    in its 8.3 form; under Wine through the prefix's drives, as Wine itself
    maps a Linux path: from the deepest of its folders that is a drive's
    root (drive letters in order), the rest as it stands."""
    path = Path(os.path.abspath(path))
    if WINDOWS:
        return long_form(path)
    roots = []
    for link in sorted((Path(env["WINEPREFIX"]) / "dosdevices").glob("?:")):
        try:
            roots.append((link.name.upper(), os.stat(link)))
        except OSError:
            continue
    for folder in (path, *path.parents):
        try:
            here = os.stat(folder)
        except OSError:
            continue
        for drive, root in roots:
            if (here.st_dev, here.st_ino) == (root.st_dev, root.st_ino):
                return drive + "\\" + "\\".join(path.relative_to(folder).parts)
    check(False, f"no Wine drive holds {path}")


def long_form(path):
    """A Windows path with each 8.3 name of its folders that exist in its
    long form (GetLongPathNameW); the rest as it stands."""
    import ctypes
    path = Path(path)
    for existing in (path, *path.parents):
        buffer = ctypes.create_unicode_buffer(32768)
        length = ctypes.windll.kernel32.GetLongPathNameW(str(existing), buffer, len(buffer))
        if 0 < length < len(buffer):
            return str(Path(buffer.value, path.relative_to(existing)))
    return str(path)


IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_MACHINE_I386 = 0x14C


def exe_bits(path):
    """64 or 32: the machine its PE header names."""
    data = Path(path).read_bytes()
    header = int.from_bytes(data[0x3C:0x40], "little")
    check(data[header:header + 4] == b"PE\0\0", f"{path} is no PE file")
    machine = int.from_bytes(data[header + 4:header + 6], "little")
    check(machine in (IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_I386),
          f"{path} is for machine {machine:#x}")
    return 64 if machine == IMAGE_FILE_MACHINE_AMD64 else 32
