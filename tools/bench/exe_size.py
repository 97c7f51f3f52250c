#!/usr/bin/python3
"""Where the bytes of the shipped exe go, from the linker's map of its link.

  exe_size.py --map peronta.map --exe ペロンタ.exe [--members N]

Sums every input section that lands in the file (not .bss, nothing that -s
strips) by where it came from: libstdc++, winpthreads (when a build links
it), libgcc and its unwinder, the mingw-w64 C runtime, the import
libraries, each of the project's folders, the base relocations that the
linker writes. What no input section accounts for (headers, the linker's
padding and the sections' alignment in the file) is the difference to the
file's size. Prints a Markdown table, code / read-only data and writable
data / unwind tables (.eh_frame, or .pdata and .xdata) / all, and with
--members the N largest archive members too.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

KIB = 1024

# Output sections that take no room in the file or that -s leaves out.
NOT_IN_FILE = re.compile(r"^(\.bss|\.stab|\.debug|\.zdebug|/DISCARD/|\.edata)")
INPUT_WITH_PLACE = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
INPUT_NAME_ALONE = re.compile(r"^ (\.\S+)$")
PLACE_ON_NEXT_LINE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
FILL = re.compile(r"^ \*fill\*\s+0x[0-9a-f]+\s+0x([0-9a-f]+)")
OUTPUT_SECTION = re.compile(r"^(\S+)(\s+0x[0-9a-f]+\s+0x[0-9a-f]+)?\s*$")

SYSTEM_IMPORTS = {"kernel32", "user32", "gdi32", "winspool", "shell32", "ole32", "oleaut32",
                  "uuid", "comdlg32", "advapi32", "psapi", "version", "msvcrt"}
COLUMNS = ("code", "data", "unwind")


def origin_group(origin):
    """(group, archive member or object) of a map's file name."""
    if origin == "dll stuff":  # what the linker makes: the base relocations
        return "base relocations", "the base relocations (.reloc)"
    archive, member = origin, ""
    found = re.match(r"^(.*)\((.*)\)$", origin)
    if found:
        archive, member = found.groups()
    base = os.path.basename(archive)
    unit = f"{base}({member})" if member else base
    if re.fullmatch(r".*\.ltrans\d+\.ltrans\.o", base):
        # The program's own code, compiled as a whole at the link (-flto):
        # its folders are no longer told apart.
        return "the program (launcher/, platform/, dialog/)", "the program's code after LTO"
    if base in ("libstdc++.a", "libsupc++.a"):
        return "libstdc++", unit
    if base in ("libpthread.a", "libwinpthread.a"):
        return "winpthreads", unit
    if base in ("libgcc.a", "libgcc_eh.a"):
        return "libgcc and unwinder", unit
    library = re.match(r"^lib(.+)\.a$", base)
    if library and library.group(1) in SYSTEM_IMPORTS and member.startswith("lib"):
        return "import tables", base
    if not os.path.isabs(archive) and base.endswith(".res"):
        return "resources (icon, version)", unit
    if base.startswith("crt") or base in ("libmingw32.a", "libmingwex.a", "libmoldname.a",
                                          "libmsvcrt.a"):
        return "mingw-w64 C runtime", unit
    if not os.path.isabs(archive):
        # Relative to the build folder, which mirrors the source folders.
        return archive.split("/")[0] + "/", unit
    return "other", unit


def column(output_section):
    if output_section.startswith(".text"):
        return "code"
    # DWARF's tables (32-bit), SEH's function table and unwind codes (64-bit).
    if output_section.startswith((".eh_frame", ".pdata", ".xdata")):
        return "unwind"
    return "data"


def read_map(path):
    """{(group, unit): {column: bytes}} and the padding, of the sections in the file."""
    sizes = defaultdict(lambda: defaultdict(int))
    padding = 0
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    output = None
    pending = None
    for line in lines[start + 1:]:
        if pending is not None:
            found = PLACE_ON_NEXT_LINE.match(line)
            if found and output is not None:
                sizes[origin_group(found.group(3))][column(output)] += int(found.group(2), 16)
            pending = None
            continue
        if line and not line[0].isspace():
            found = OUTPUT_SECTION.match(line)
            if found:
                name = found.group(1)
                output = None if NOT_IN_FILE.match(name) else name
            continue
        if output is None:
            continue
        found = FILL.match(line)
        if found:
            padding += int(found.group(1), 16)
            continue
        found = INPUT_WITH_PLACE.match(line)
        if found:
            size = int(found.group(3), 16)
            if size:
                sizes[origin_group(found.group(4))][column(output)] += size
            continue
        if INPUT_NAME_ALONE.match(line):
            pending = line
    return sizes, padding


def kib(count):
    return f"{count / KIB:.1f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--members", type=int, default=0)
    args = parser.parse_args()
    sizes, padding = read_map(args.map)
    file_size = os.path.getsize(args.exe)

    groups = defaultdict(lambda: defaultdict(int))
    for (group, _), by_column in sizes.items():
        for name, count in by_column.items():
            groups[group][name] += count
    accounted = sum(sum(c.values()) for c in groups.values())

    print(f"exe: {kib(file_size)} KiB ({file_size} bytes)")
    print()
    print("| from | code KiB | data KiB | unwind tables KiB | all KiB |")
    print("|---|---:|---:|---:|---:|")
    for group, by_column in sorted(groups.items(), key=lambda g: -sum(g[1].values())):
        print(f"| {group} | " + " | ".join(kib(by_column[c]) for c in COLUMNS) +
              f" | {kib(sum(by_column.values()))} |")
    rest = file_size - accounted
    print(f"| headers, section alignment (of which padding {kib(padding)}) |  |  |  | "
          f"{kib(rest)} |")
    print(f"| **the file** |  |  |  | **{kib(file_size)}** |")

    if args.members:
        print()
        print(f"The {args.members} largest archive members and objects:")
        print()
        print("| member | from | KiB |")
        print("|---|---|---:|")
        units = sorted(sizes.items(), key=lambda u: -sum(u[1].values()))[:args.members]
        for (group, unit), by_column in units:
            print(f"| {unit} | {group} | {kib(sum(by_column.values()))} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
