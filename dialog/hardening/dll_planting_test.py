#!/usr/bin/python3
"""No DLL planted beside the exe gets into it.

  dll_planting_test.py ... imports   the import tables name only DLLs that
                                     Windows always takes from its system
                                     folder (KnownDLLs)
  dll_planting_test.py ... runtime   DLLs of our own, planted beside the exe,
                                     are not loaded by a run that shows the
                                     window, opens the version box and cancels

Under Wine, a DLL beside a program loses to Wine's builtin of the same name
unless the DLL overrides say native first, as Windows does for a DLL that is
not a KnownDLL; the runtime test sets them so. Then Wine's own user32 takes
version.dll and uxtheme.dll from the program's folder for every program,
which Windows never does (its user32 is a KnownDLL). So the test asks three
things: that each planted DLL is loadable at all (a probe that calls
LoadLibraryW by bare name gets it); that the exe loads no planted DLL that
the bare window, built with the same flags, does not load; and, from Wine's
relay trace, that the exe's own code never asks for a DLL outside the
system folder, which also covers the two DLLs that Wine loads anyway.
"""

import os
import re
import shutil
import sys
import unittest

import pefile

import harness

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
CALL = re.compile(r"Call [\w.]+\.(LoadLibrary(?:Ex)?[AW]|LdrLoadDll)\((.*)\) ret=([0-9a-fA-F]{8})")
LOADED = re.compile(r'Loaded L"((?:[^"\\]|\\.)*)" at ([0-9a-fA-F]+): native')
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


def unescape(text):
    """A string as Wine's debug output prints it: backslash escapes, and
    \\NNNN (four hex digits) for a character outside ASCII."""
    return re.sub(r"\\([0-9a-fA-F]{4}|.)",
                  lambda m: chr(int(m.group(1), 16)) if len(m.group(1)) == 4 else m.group(1), text)


def load_requests(trace, program, image):
    """The DLL names that code of `program` (a Windows path; `image` is its
    file) passed to the loader, from a +relay,+loaddll trace; LdrLoadDll
    shows no name."""
    base = None
    for path, address in LOADED.findall(trace):
        if unescape(path).lower() == program.lower():
            base = int(address, 16)
    if base is None:
        return None
    size = pefile.PE(image, fast_load=True).OPTIONAL_HEADER.SizeOfImage
    requests = []
    for function, arguments, caller in CALL.findall(trace):
        if base <= int(caller, 16) < base + size:
            name = STRING.search(arguments)
            requests.append((function, unescape(name.group(1))
                             if name and function != "LdrLoadDll" else "(name not shown)"))
    return requests


class Imports(unittest.TestCase):
    def test_imports_only_known_dlls(self):
        imported = imported_dlls(pefile.PE(TOOLS.exe))
        self.assertIn("kernel32.dll", imported)
        self.assertEqual([name for name in imported if name not in KNOWN_DLLS], [])


class Runtime(unittest.TestCase):
    def setUp(self):
        self.work = harness.fresh_folder(TOOLS.work, "dll_planting")
        self.planted = sorted(os.listdir(TOOLS.planted))
        self.assertIn("version.dll", self.planted)

    def tearDown(self):
        if not os.environ.get("HARDENING_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    def folder_with(self, name, program, program_name):
        folder = os.path.join(self.work, name)
        os.makedirs(folder)
        for dll in self.planted:
            shutil.copyfile(os.path.join(TOOLS.planted, dll), os.path.join(folder, dll))
        shutil.copyfile(program, os.path.join(folder, program_name))
        harness.data_file(folder, [b"first", b"notepad.exe"])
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
        steps = ("window", "version", "cancel", "exit")
        trace = "-all,+relay,+loaddll"

        with harness.private_prefix(harness.Wine(TOOLS.scripts, dll_overrides=NATIVE_FIRST),
                                    self.work) as wine:
            wine.run("reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude",
                     "/d", LOAD_CALLS, "/f")

            completed = wine.run(probe, *self.planted, debug=trace)
            probe_requests = load_requests(completed.stderr.decode("utf-8", "replace"), probe,
                                           TOOLS.probe)
            by_probe = self.loaded(probe_folder)

            report = harness.watch(wine, TOOLS, bare, *steps)
            harness.check_clean_run(self, report, 0)
            by_wine = self.loaded(bare_folder)

            report = harness.watch(wine, TOOLS, program, *steps, debug=trace)
            harness.check_clean_run(self, report, 0)
            by_program = self.loaded(program_folder)
            program_requests = load_requests(report.stderr, program, TOOLS.exe)

        # The probe shows that each planted DLL would be taken, and that the
        # trace shows a request by name.
        self.assertEqual(sorted(by_probe), self.planted, "a planted DLL is not loadable")
        self.assertEqual(probe_requests, [("LoadLibraryW", dll) for dll in self.planted],
                         "the trace misses the probe's requests")

        beyond_wine = {dll: who for dll, who in by_program.items() if dll not in by_wine}
        self.assertEqual(beyond_wine, {}, "planted DLLs that the bare window does not load")
        self.assertIsNotNone(program_requests, "the trace does not show the exe being loaded")
        self.assertEqual([(function, name) for function, name in program_requests
                          if not system_dll(name)], [],
                         "the exe asks the loader for DLLs outside the system folder")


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
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
