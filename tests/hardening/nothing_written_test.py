#!/usr/bin/python3
"""A whole run of the real exe writes nothing: started, シャットダウン pressed
and its box closed, then 終了 on a row that starts a recorder program. The
program's folder keeps exactly its files (names, sizes, contents, times).
Everywhere else a settings file could go (all of the prefix's drive_c, which
holds %APPDATA%, %LOCALAPPDATA% and %TEMP%; the current directory, which is
ctest's build folder; the prefix's registry), the run changes no file,
folder, key or value that a run of the bare window through the same steps
(a window, a box, a program started) leaves alone: what Wine writes for any
program is allowed, nothing more.

Runs in a private copy of the prefix, so that nothing else running in the
shared one changes it meanwhile; `wineserver -w` before each look makes Wine
save the registry files.
"""

import hashlib
import os
import re
import shutil
import sys
import unittest

# The Wine harness, shared with the benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "helpers"))
import harness  # noqa: E402

TOOLS = None
REGISTRY_FILES = ("system.reg", "user.reg", "userdef.reg")
KEY_LINE = re.compile(r"^\[(.*)\](?: \d+)?$")


def value_name(line):
    """The name of the value on a line `"name"=data` or `@=data`, and the data."""
    if line.startswith("@="):
        return "@", line[2:]
    i = 1
    while i < len(line) and line[i] != '"':
        i += 2 if line[i] == "\\" else 1
    return line[1:i], line[i + 2:]


def read_registry(path):
    """{key: {value name: data}} of one Wine registry file. Key times
    ("[key] 1234" and "#time=") are left out: Wine stamps every key it
    touches, even when nothing in it changes."""
    keys = {}
    current = None
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read().replace("\\\n", "")  # values continued over lines
    for line in text.splitlines():
        key = KEY_LINE.match(line)
        if key:
            current = keys.setdefault(key.group(1), {})
        elif current is None or not line or line.startswith("#time="):
            continue
        elif line.startswith("#"):
            current[line.split("=", 1)[0]] = line  # #class, #link
        elif line.startswith(('"', "@=")):
            name, data = value_name(line)
            current[name] = data
    return keys


def registry(prefix):
    return {name: read_registry(os.path.join(prefix, name)) for name in REGISTRY_FILES}


def changes(before, after):
    """Every key and value that was added, removed or changed, as
    (file, key, value name or None for the key itself) -> description."""
    found = {}
    for file in REGISTRY_FILES:
        old, new = before[file], after[file]
        for key in old.keys() - new.keys():
            found[(file, key, None)] = "key removed"
        for key in new.keys() - old.keys():
            found[(file, key, None)] = "key added: %r" % new[key]
        for key in old.keys() & new.keys():
            for name in old[key].keys() | new[key].keys():
                if old[key].get(name) != new[key].get(name):
                    found[(file, key, name)] = "%r -> %r" % (old[key].get(name), new[key].get(name))
    return found


def folder_state(folder, contents=True, leave_out=()):
    """Relative name -> (size, SHA-256 or None, modification time in ns) of
    everything below `folder`, but for the folders in `leave_out`. Without
    `contents`, no digests: a write always moves the time."""
    state = {}
    for root, folders, files in os.walk(folder):
        folders[:] = [name for name in folders if os.path.join(root, name) not in leave_out]
        for name in folders + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            digest = None
            if contents and os.path.isfile(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            state[os.path.relpath(path, folder)] = (info.st_size, digest, info.st_mtime_ns)
    return state


def file_changes(before, after):
    """(place, relative name) -> what happened, for each place's state."""
    found = {}
    for place in before:
        old, new = before[place], after[place]
        for name in old.keys() | new.keys():
            if name not in new:
                found[(place, name)] = "removed"
            elif name not in old:
                found[(place, name)] = "added"
            elif old[name] != new[name]:
                found[(place, name)] = "changed"
    return found


def known_folders(wine):
    """%APPDATA%, %LOCALAPPDATA% and %TEMP% as the prefix's programs see
    them, as Unix paths."""
    names = ("APPDATA", "LOCALAPPDATA", "TEMP")
    echoed = wine.run("cmd.exe", "/c", "&".join(f"echo %{name}%" for name in names),
                      timeout=60).stdout.decode("utf-8", "replace").splitlines()
    folders = {}
    for name, path in zip(names, echoed, strict=True):
        drive = os.path.join(wine.prefix, "dosdevices", path[:2].lower())
        folders[name] = os.path.join(os.path.realpath(drive), *path[3:].split("\\"))
    return folders


def named(change, places, folders):
    """A change as a reader looks for it: under the known folder it is in."""
    place, name = change
    path = os.path.join(places[place], name)
    for folder_name, folder in sorted(folders.items(), key=lambda item: -len(item[1])):
        if path == folder:
            return f"%{folder_name}%"
        if path.startswith(folder + os.sep):
            return f"%{folder_name}%\\" + os.path.relpath(path, folder).replace(os.sep, "\\")
    return f"{place}: {name}"


class NothingWritten(unittest.TestCase):
    def test_a_run_writes_no_file_and_no_registry_key(self):
        harness.require_wine(self, "it compares a private copy of the prefix, its drive_c "
                             "and its registry files, before and after a run")
        self.assertTrue(TOOLS.recorder, "needs the recorder program (target record_command_line)")
        work = harness.fresh_folder(TOOLS.work, "nothing_written")
        program_folder = os.path.join(work, "program")
        control_folder = os.path.join(work, "control")
        # The recorder logs beside itself, so it lives outside the program's folder.
        recorder_folder = os.path.join(work, "recorder")
        for folder, source, name in ((program_folder, TOOLS.exe, "ペロンタ.exe"),
                                     (control_folder, TOOLS.bare, "bare_window.exe"),
                                     (recorder_folder, TOOLS.recorder, "rec.exe")):
            os.makedirs(folder)
            shutil.copyfile(source, os.path.join(folder, name))
        recorder = harness.windows_path(os.path.join(recorder_folder, "rec.exe"))
        log = os.path.join(recorder_folder, "rec.log")
        command = f'"{recorder}" 引数 "a b"'
        harness.text_data_file(program_folder, ["first", "notepad.exe", "記録する", command])
        program = harness.windows_path(os.path.join(program_folder, "ペロンタ.exe"))
        control = harness.windows_path(os.path.join(control_folder, "bare_window.exe"))
        steps = ("window", "version", "select=1", "end", "exit")
        control_steps = ("window", "version", "end", "exit")  # its list is empty

        # The program starts in ctest's build folder, as when run from a shell
        # there: a settings file written to the current directory lands in it.
        current = os.path.realpath(os.getcwd())
        here = harness.windows_path(current)

        with harness.private_prefix(harness.Wine(TOOLS.scripts), work) as wine:
            places = {"drive_c": os.path.join(wine.prefix, "drive_c"), "current directory": current}
            folders = known_folders(wine)
            for folder_name, folder in folders.items():
                self.assertTrue(folder.startswith(places["drive_c"] + os.sep),
                                f"%{folder_name}% is {folder}, outside drive_c")
            # The work folder holds the prefix and the program's folder:
            # looked at above and below.
            leave_out = {os.path.realpath(TOOLS.work)}

            def files():
                return {place: folder_state(path, contents=False, leave_out=leave_out)
                        for place, path in places.items()}

            # What Wine writes once for a new prefix path or a first program
            # is not what a run writes: let it happen first.
            harness.check_clean_run(self, harness.watch(wine, TOOLS, control, "window", "close",
                                                        "exit", cwd=here), 0)
            wine.server("-w")
            baseline = registry(wine.prefix), files()

            report = harness.watch(wine, TOOLS, control, *control_steps, arguments=command,
                                   cwd=here)
            harness.check_clean_run(self, report, 0)
            wine.server("-w")
            after_control = registry(wine.prefix), files()
            self.assertTrue(os.path.exists(log), "the control did not start the recorder")
            os.remove(log)

            before = folder_state(program_folder)
            report = harness.watch(wine, TOOLS, program, *steps, cwd=here)
            harness.check_clean_run(self, report, 0)
            self.assertEqual(len(report.of("box")), 1, report.describe())
            wine.server("-w")
            after_program = registry(wine.prefix), files()
            after = folder_state(program_folder)

        with open(log, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), [command], "終了 did not start row 1")
        self.assertEqual(after, before, "the program's folder changed")

        wine_itself = changes(baseline[0], after_control[0])
        by_program = changes(after_control[0], after_program[0])
        unexplained = {change: what for change, what in by_program.items()
                       if change not in wine_itself}
        self.assertEqual(unexplained, {}, "registry changes that the control run does not make")

        wine_itself = file_changes(baseline[1], after_control[1])
        by_program = file_changes(after_control[1], after_program[1])
        unexplained = {named(change, places, folders): what
                       for change, what in by_program.items() if change not in wine_itself}
        self.assertEqual(unexplained, {}, "files that the control run does not write")
        if not os.environ.get("HARDENING_KEEP"):
            shutil.rmtree(work, ignore_errors=True)


def main():
    global TOOLS
    TOOLS = harness.parse_args()
    harness.require_display()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(NothingWritten)
    sys.exit(harness.run_suite(suite))


if __name__ == "__main__":
    main()
