#!/usr/bin/python3
"""Writes what a rebuilder must match to get the release's bytes again, beside
SHA256SUMS, in the manner of Debian's .buildinfo files:

  write_buildinfo.py --dist DIR --repo DIR

The bytes depend on the commit and on the tools that turned it into the
release: the cross compilers of both builds and their runtimes, binutils
(the linker writes the PE), and the Python and zlib that deflate the zips.
The file names the commit, its time, the checksums, the Debian packages of
those tools with their versions, and what each tool says of itself.
"""

import argparse
import os
import subprocess
import sys
import zlib
from pathlib import Path

from dist_layout import BUILDINFO, BUILDS, SUMS, VERSION

# The Debian packages whose versions the release's bytes depend on: each
# build's toolchain, then what they share.
PACKAGES = [
    package for target in (build["debian"] for build in BUILDS.values())
    for package in (f"g++-mingw-w64-{target}-win32", f"gcc-mingw-w64-{target}-win32",
                    f"binutils-mingw-w64-{target}", f"mingw-w64-{target}-dev")
] + [
    "mingw-w64-common", "python3",
    # The Python that deflates the zip: Debian 12's is 3.11.
    f"python3.{sys.version_info.minor}", f"libpython3.{sys.version_info.minor}-stdlib",
    "zlib1g", "cmake", "ninja-build",
]
# What the tools say of themselves: the first line of each.
TOOLS = [[f"{build['triplet']}-{tool}", "--version"]
         for build in BUILDS.values() for tool in ("g++-win32", "ld", "windres")]


def output(command, cwd=None):
    return subprocess.run(command, cwd=cwd, check=True, capture_output=True,
                          text=True).stdout


def git(repo, *arguments):
    """What git says of the tree, or None for a tree without git history."""
    try:
        return output(["git", *arguments], repo).strip() or None
    except (OSError, subprocess.CalledProcessError):
        return None


def package_versions():
    lines = output(["dpkg-query", "-W", "-f", "${Package} (= ${Version})\n"] + PACKAGES)
    return sorted(set(lines.splitlines()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--repo", required=True)
    args = parser.parse_args()
    dist, repo = Path(args.dist), Path(args.repo)

    sums = (dist / SUMS).read_text(encoding="utf-8").splitlines()
    # The build's own rule for its time: SOURCE_DATE_EPOCH, else the commit's;
    # a tree with neither is stamped with the time of the build.
    commit = git(repo, "rev-parse", "HEAD") or "none (no git history)"
    epoch = (os.environ.get("SOURCE_DATE_EPOCH") or git(repo, "log", "-1", "--format=%ct")
             or "none (stamped with the time of the build)")

    lines = [
        "Format: 1.0",
        "Source: peronta",
        f"Version: {VERSION}",
        f"Commit: {commit}",
        f"Source-Date-Epoch: {epoch}",
        "Checksums-Sha256:",
        *(" " + line for line in sums),
        "Build-Environment:",
        *(" " + line for line in package_versions()),
        "Tools:",
        *(f" {command[0]}: {output(command).splitlines()[0]}" for command in TOOLS),
        f" python3: {sys.version.split()[0]} ({sys.executable})",
        f" zlib: {zlib.ZLIB_RUNTIME_VERSION}",
    ]
    (dist / BUILDINFO).write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
