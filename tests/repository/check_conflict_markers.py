#!/usr/bin/python3
"""Fails when a tracked file holds a line that a merge left unresolved: one
that begins with seven "<", "|" or ">" and a blank (or ends there).

  check_conflict_markers.py --repo DIR

A lone "=======" is left alone: Markdown underlines a heading with it.
"""

import argparse
import re
import subprocess
import sys

# Written so that this file holds no such line itself.
MARKER = re.compile(rb"^(" + b"<" * 7 + rb"|" + rb"\|" * 7 + rb"|" + b">" * 7 + rb")( |\r?$)",
                    re.M)


def marker_lines(repo):
    """(path, line number, line) of every marker line in the tracked files."""
    names = subprocess.run(["git", "ls-files", "-z"], cwd=repo, check=True,
                           capture_output=True).stdout.split(b"\0")
    found = []
    for name in filter(None, names):
        try:
            with open(f"{repo}/{name.decode()}", "rb") as file:
                data = file.read()
        except (FileNotFoundError, IsADirectoryError):
            continue  # deleted in the work tree, or a submodule
        if b"\0" in data[:8192]:
            continue  # binary
        for match in MARKER.finditer(data):
            number = data.count(b"\n", 0, match.start()) + 1
            end = data.find(b"\n", match.start())
            line = data[match.start():end if end >= 0 else len(data)]
            found.append((name.decode(), number, line.decode("utf-8", "replace").rstrip("\r")))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True)
    found = marker_lines(parser.parse_args().repo)
    for path, number, line in found:
        print(f"{path}:{number}: {line}")
    if found:
        print(f"{len(found)} merge-conflict marker line(s): resolve the merge, then read the "
              "merged text as a whole")
        return 1
    print("no merge-conflict marker lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
