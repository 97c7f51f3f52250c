#!/usr/bin/python3
"""The names of the release, written here alone: the version (read from
resources/version.h, where the version block takes it too), the two builds,
the files of dist/ and what each zip holds. CMake, scripts/package.sh, the
buildinfo, the bundle and the tests all take them from here.

  dist_layout.py cmake OUT      writes the names as CMake variables into OUT
  dist_layout.py NAME           prints one name: version, test-bundle, buildinfo

A zip unpacked with Explorer's "すべて展開" lands by default in a folder
named after the zip; SHA256SUMS names each exe by that path, so the two
exes have names a user can tell apart, and `sha256sum -c` checks them where
Explorer put them.
"""

import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


def _version():
    text = (REPO / "resources" / "version.h").read_text(encoding="utf-8")
    found = re.search(r'^#define PERONTA_VERSION_TEXT "([^"]+)"$', text, re.M)
    if not found:
        raise SystemExit("no PERONTA_VERSION_TEXT in resources/version.h")
    return found.group(1)


VERSION = _version()

# The builds, the release's own first: its preset, the name of its zip
# after "peronta-<version>", the toolchain's triplet, and how Debian's
# mingw-w64 packages name that target.
BUILDS = {
    "x64": {"preset": "windows", "suffix": "", "triplet": "x86_64-w64-mingw32",
            "debian": "x86-64"},
    "x86": {"preset": "windows-x86", "suffix": "-x86", "triplet": "i686-w64-mingw32",
            "debian": "i686"},
}
RELEASE_BUILD = "x64"

# Inside each zip: one folder with the exe, the sample and the guide.
FOLDER = "ペロンタ/"
EXE_NAME = "ペロンタ.exe"
DATA_NAME = "Data.txt"
GUIDE_NAME = "お読みください.txt"

SUMS = "SHA256SUMS"
BUILDINFO = f"peronta-{VERSION}.buildinfo"


def test_bundle(version=VERSION):
    """The test bundle's zip; it unpacks to one folder of the same name."""
    return f"peronta-{version}-tests.zip"


TEST_BUNDLE = test_bundle()


def release_zip(arch):
    return f"peronta-{VERSION}{BUILDS[arch]['suffix']}.zip"


def unpacked_folder(arch):
    """Where Explorer unpacks the zip by default, beside it."""
    return release_zip(arch)[:-len(".zip")]


def exe_in_sums(arch):
    """The exe's name in SHA256SUMS: its path once the zip is unpacked."""
    return f"{unpacked_folder(arch)}/{FOLDER}{EXE_NAME}"


def dist_files():
    """What scripts/package.sh leaves in dist/ for a release, in order."""
    return [release_zip(arch) for arch in BUILDS] + [SUMS, BUILDINFO, TEST_BUNDLE]


def cmake_text():
    lines = [f'set(PERONTA_VERSION_TEXT "{VERSION}")',
             f'set(PERONTA_EXE_NAME "{EXE_NAME}")',
             f'set(PERONTA_SUMS_NAME "{SUMS}")',
             f'set(PERONTA_TEST_BUNDLE_NAME "{TEST_BUNDLE}")',
             f'set(PERONTA_RELEASE_BUILD "{RELEASE_BUILD}")',
             f'set(PERONTA_BUILDS {" ".join(BUILDS)})']
    for arch, build in BUILDS.items():
        lines += [f'set(PERONTA_PRESET_{arch} "{build["preset"]}")',
                  f'set(PERONTA_RELEASE_ZIP_NAME_{arch} "{release_zip(arch)}")']
    return "\n".join(lines) + "\n"


def main(arguments):
    if arguments[:1] == ["cmake"] and len(arguments) == 2:
        out = Path(arguments[1])
        text = cmake_text()
        # Unchanged text, untouched file: nothing that depends on it reruns.
        if not out.exists() or out.read_text(encoding="utf-8") != text:
            out.write_text(text, encoding="utf-8")
        return 0
    names = {"version": VERSION, "test-bundle": TEST_BUNDLE, "buildinfo": BUILDINFO}
    if len(arguments) == 1 and arguments[0] in names:
        print(names[arguments[0]])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
