#!/usr/bin/python3
"""No DLL planted beside the exe gets into it.

  dll_planting_test.py ... imports   the import tables name only DLLs that
                                     Windows always takes from its system
                                     folder (KnownDLLs), and not the shell
                                     (shell32, ole32), which is loaded only
                                     for a line that needs it
  dll_planting_test.py ... runtime   DLLs of our own, planted beside the exe,
                                     are not loaded by a run that shows the
                                     window, opens the version box and
                                     cancels, nor by one whose 終了 hands a
                                     URL to the shell

Under Wine, a DLL beside a program loses to Wine's builtin of the same name
unless the DLL overrides say native first, as Windows does for a DLL that is
not a KnownDLL; the runtime test sets them so. Then Wine's own DLLs take
version.dll from the program's folder for every program while it is being
loaded, before any code of the program runs, and uxtheme.dll when a window
is first made; Windows never does (its user32 is a KnownDLL). So the test
asks: that each planted DLL is loadable at all (a probe that calls
LoadLibraryW by bare name gets it); that the exe loads no planted DLL that
the bare window, built with the same flags, does not load; and, from Wine's
relay trace, that the exe's own first call of those traced is the one that
restricts the DLL search to System32 (SetDefaultDllDirectories), that its
process loads no planted DLL after it (Wine's uxtheme.dll then comes from
System32), and that the exe's own code never asks for a DLL outside the
system folder, nor loads one without the System32 flag. The one planted DLL
the exe does load, version.dll, comes before its first instruction, where
only Wine puts it.

The shell run registers a URL scheme to the recorder in the test's private
prefix; the recorder's log shows that the shell opened the line. Wine's
shell32 loads many DLLs by name in the exe's process; none of them comes
from the program's folder.
"""

import os
import re
import shutil
import sys
import unittest

import pefile

# The Wine harness, shared with the benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "helpers"))
import harness  # noqa: E402

TOOLS = None

# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs of
# Windows 10, and ntdll, which is always the system's.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
    "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}
# Wine's builtins of these lose to a DLL beside the program only with this.
NATIVE_FIRST = "version,msimg32,uxtheme=n,b"
LOAD_CALLS = "LoadLibraryA;LoadLibraryW;LoadLibraryExA;LoadLibraryExW;LdrLoadDll"
# The restriction of the DLL search, and calls the program makes early on,
# to show that the restriction comes first.
FIRST_CALLS = "SetDefaultDllDirectories;GetModuleFileNameW;CreateFileW;CreateDialogIndirectParamW"
# With the process id that +pid puts first. A caller's address, and each
# argument, has 8 hex digits in a 32-bit process and 16 in a 64-bit one.
LOADED_BY = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"((?:[^"\\]|\\.)*)" '
                       r'at ([0-9a-fA-F]+): native')
CALL_BY = re.compile(r"^([0-9a-f]+):[0-9a-f]+:Call [\w.]+\.(\w+)\((.*)\) ret=([0-9a-fA-F]{8,16})")
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
STRING = re.compile(r'L?"((?:[^"\\]|\\.)*)"')


def imported_dlls(pe):
    entries = []
    for directory in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT",
                      "DIRECTORY_ENTRY_BOUND_IMPORT"):
        for entry in getattr(pe, directory, []):
            entries.append(getattr(entry, "dll", None) or entry.name)
    return [name.decode().lower() for name in entries]


def system_dll(name):
    """A name Windows resolves in its system folder only: a KnownDLL by
    bare name, or a full path into the system folder."""
    name = name.lower()
    if "\\" not in name:
        return (name if name.endswith(".dll") else name + ".dll") in KNOWN_DLLS
    return re.match(r"c:\\windows\\(system32|syswow64)\\", name) is not None


def last_number(arguments):
    """The last argument of a traced call, as the number it is."""
    last = arguments.rsplit(",", 1)[-1]
    return int(last, 16) if re.fullmatch(r"[0-9a-fA-F]+", last) else None


def unescape(text):
    """A string as Wine's debug output prints it: backslash escapes, and
    \\NNNN (four hex digits) for a character outside ASCII."""
    return re.sub(r"\\([0-9a-fA-F]{4}|.)",
                  lambda m: chr(int(m.group(1), 16)) if len(m.group(1)) == 4 else m.group(1), text)


def load_requests(trace, program, image):
    """The DLL names that code of `program` (a Windows path; `image` is its
    file) passed to the loader, from a +pid,+relay,+loaddll trace; LdrLoadDll
    shows no name. Only the program's own process counts: every 64-bit
    program is loaded at the same address by default."""
    pid = base = None
    for line in trace.splitlines():
        loaded = LOADED_BY.match(line)
        if loaded and unescape(loaded.group(2)).lower() == program.lower():
            pid, base = loaded.group(1), int(loaded.group(3), 16)
    if base is None:
        return None
    size = pefile.PE(image, fast_load=True).OPTIONAL_HEADER.SizeOfImage
    requests = []
    for line in trace.splitlines():
        call = CALL_BY.match(line)
        if not call or call.group(1) != pid or call.group(2) not in LOAD_CALLS.split(";"):
            continue
        function, arguments, caller = call.group(2, 3, 4)
        if base <= int(caller, 16) < base + size:
            name = STRING.search(arguments)
            requests.append((function, unescape(name.group(1))
                             if name and function != "LdrLoadDll" else "(name not shown)"))
    return requests


def search_and_late_loads(trace, program, image):
    """From a +pid,+relay,+loaddll trace of `program` (a Windows path;
    `image` is its file): the calls its own code made among FIRST_CALLS, in
    order, as (function, arguments); and the native DLLs from its own folder
    that its process loaded after its code restricted the DLL search. None
    when the trace does not show the program being loaded."""
    folder = program.lower().rsplit("\\", 1)[0] + "\\"
    pid = base = None
    calls, late, restricted = [], [], False
    size = pefile.PE(image, fast_load=True).OPTIONAL_HEADER.SizeOfImage
    for line in trace.splitlines():
        loaded = LOADED_BY.match(line)
        if loaded and unescape(loaded.group(2)).lower() == program.lower():
            pid, base = loaded.group(1), int(loaded.group(3), 16)
            continue
        if pid is None or not line.startswith(pid + ":"):
            continue
        if loaded and restricted and unescape(loaded.group(2)).lower().startswith(folder):
            late.append(unescape(loaded.group(2)).rsplit("\\", 1)[-1])
        call = CALL_BY.match(line)
        if call and base <= int(call.group(4), 16) < base + size:
            calls.append((call.group(2), call.group(3)))
            restricted = restricted or call.group(2) == "SetDefaultDllDirectories"
    return None if pid is None else (calls, late)


class Imports(unittest.TestCase):
    def test_imports_only_known_dlls(self):
        imported = imported_dlls(pefile.PE(TOOLS.exe))
        self.assertIn("kernel32.dll", imported)
        self.assertEqual([name for name in imported if name not in KNOWN_DLLS], [])
        # The shell, and COM for it, are loaded only when a line needs them:
        # at start-up they would cost time and pull in many more DLLs.
        self.assertEqual([name for name in imported if name in ("shell32.dll", "ole32.dll")], [])


class Runtime(unittest.TestCase):
    def setUp(self):
        harness.require_wine(self, "it reads Wine's relay trace of the run, in a private "
                             "copy of the prefix with Wine's DLL overrides")
        self.work = harness.fresh_folder(TOOLS.work, "dll_planting")
        self.planted = sorted(os.listdir(TOOLS.planted))
        self.assertIn("version.dll", self.planted)

    def tearDown(self):
        if not os.environ.get("HARDENING_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    def folder_with(self, name, program, program_name, data=("first", "notepad.exe")):
        folder = os.path.join(self.work, name)
        os.makedirs(folder)
        for dll in self.planted:
            shutil.copyfile(os.path.join(TOOLS.planted, dll), os.path.join(folder, dll))
        shutil.copyfile(program, os.path.join(folder, program_name))
        harness.text_data_file(folder, list(data))
        return folder, harness.windows_path(os.path.join(folder, program_name))

    def loaded(self, folder):
        """Planted DLL -> the command lines of the processes that loaded it."""
        found = {}
        for dll in self.planted:
            marker = os.path.join(folder, dll + ".loaded")
            if os.path.exists(marker):
                with open(marker, "rb") as f:
                    found[dll] = f.read().decode("utf-16-le").splitlines()
        return found

    def test_planted_dlls_are_not_loaded(self):
        probe_folder, probe = self.folder_with("probe", TOOLS.probe, "load_library_probe.exe")
        bare_folder, bare = self.folder_with("bare", TOOLS.bare, "bare_window.exe")
        program_folder, program = self.folder_with("program", TOOLS.exe, "ペロンタ.exe")
        # A line that only the shell opens: a URL of a scheme registered to
        # the recorder, which logs beside itself, away from the planted DLLs.
        self.assertTrue(TOOLS.recorder, "needs the recorder program (target record_command_line)")
        recorder_folder = os.path.join(self.work, "recorder")
        os.makedirs(recorder_folder)
        shutil.copyfile(TOOLS.recorder, os.path.join(recorder_folder, "rec.exe"))
        recorder = harness.windows_path(os.path.join(recorder_folder, "rec.exe"))
        url = "peronta-plant:予定"
        shell_folder, shell_program = self.folder_with(
            "shell", TOOLS.exe, "ペロンタ.exe", ["URL", url])
        steps = ("window", "version", "cancel", "exit")
        trace = "-all,+pid,+relay,+loaddll"

        with harness.private_prefix(harness.Wine(TOOLS.scripts, dll_overrides=NATIVE_FIRST),
                                    self.work) as wine:
            wine.run("reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude",
                     "/d", LOAD_CALLS + ";" + FIRST_CALLS, "/f")
            # The prefix is this test's own, so the scheme goes with it.
            scheme = "HKLM\\Software\\Classes\\peronta-plant"
            wine.run("reg", "add", scheme, "/v", "URL Protocol", "/d", "", "/f")
            wine.run("reg", "add", scheme + "\\shell\\open\\command", "/ve",
                     "/d", f'"{recorder}" "%1"', "/f")

            completed = wine.run(probe, *self.planted, debug=trace)
            probe_requests = load_requests(completed.stderr.decode("utf-8", "replace"), probe,
                                           TOOLS.probe)
            by_probe = self.loaded(probe_folder)

            report = harness.watch(wine, TOOLS, bare, *steps)
            harness.check_clean_run(self, report, 0)
            by_wine = self.loaded(bare_folder)

            report = harness.watch(wine, TOOLS, program, *steps, debug=trace)
            harness.check_clean_run(self, report, 0)
            program_run = (report.stderr, program, program_folder)

            # 終了 hands the line to the shell, which loads many DLLs by name.
            report = harness.watch(wine, TOOLS, shell_program, "window", "select=0", "end", "exit",
                                   debug=trace)
            harness.check_clean_run(self, report, 0)
            shell_run = (report.stderr, shell_program, shell_folder)

        # The probe shows that each planted DLL would be taken, and that the
        # trace shows a request by name.
        self.assertEqual(sorted(by_probe), self.planted, "a planted DLL is not loadable")
        self.assertEqual(probe_requests, [("LoadLibraryW", dll) for dll in self.planted],
                         "the trace misses the probe's requests")

        program_loads = self.check_exe_run(*program_run, by_wine)
        self.assertEqual(program_loads, [], "the exe loads a DLL without a line that needs it")
        with open(os.path.join(recorder_folder, "rec.log"), encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), [f'"{recorder}" "{url}"'],
                             "the shell did not open the URL")
        shell_loads = self.check_exe_run(*shell_run, by_wine)
        self.assertEqual(sorted(name.lower() for name in shell_loads), ["ole32.dll", "shell32.dll"],
                         "the exe does not load the shell itself")

    def check_exe_run(self, trace, program, folder, by_wine):
        """Checks one run of the exe; gives the names its own code asked the
        loader for."""
        beyond_wine = {dll: who for dll, who in self.loaded(folder).items() if dll not in by_wine}
        self.assertEqual(beyond_wine, {}, "planted DLLs that the bare window does not load")
        requests = load_requests(trace, program, TOOLS.exe)
        self.assertIsNotNone(requests, "the trace does not show the exe being loaded")
        self.assertEqual([(function, name) for function, name in requests
                          if not system_dll(name)], [],
                         "the exe asks the loader for DLLs outside the system folder")

        calls, late = search_and_late_loads(trace, program, TOOLS.exe)
        self.assertEqual(late, [], "planted DLLs loaded after the exe restricted the search")
        self.assertTrue(calls, "the trace shows no call of the exe's own")
        first, arguments = calls[0]
        self.assertEqual((first, last_number(arguments)),
                         ("SetDefaultDllDirectories", LOAD_LIBRARY_SEARCH_SYSTEM32),
                         f"the exe does not first restrict the DLL search to System32: {calls[0]}")
        loads = [arguments for function, arguments in calls if function.startswith("LoadLibrary")]
        self.assertEqual([arguments for arguments in loads
                          if last_number(arguments) != LOAD_LIBRARY_SEARCH_SYSTEM32], [],
                         "the exe loads a DLL without restricting the search to System32")
        return [name for _, name in requests]


def main():
    global TOOLS
    TOOLS = harness.parse_args()
    cases = {"imports": Imports, "runtime": Runtime}
    chosen = TOOLS.rest or list(cases)
    if "runtime" in chosen:
        harness.require_display()
    suite = unittest.TestSuite()
    for name in chosen:
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(cases[name]))
    sys.exit(harness.run_suite(suite))


if __name__ == "__main__":
    main()
