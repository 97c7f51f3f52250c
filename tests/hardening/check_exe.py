#!/usr/bin/python3
"""Checks the built executable's headers, imports and resources.

  check_exe.py <exe> <app.ico> <x64|x86> [<time stamp>]

The icon file is the one the images were made with: the executable must carry
exactly its images. x64 or x86 is the build: its machine, and for x64 the
high-entropy addresses that a 64-bit image can have. The time stamp, seconds since 1970, is the one the build
was to write into the PE header (the commit's time); when it is empty the
build had none to give, and the stamp is only checked to be set.
"""

import os
import struct
import sys
import unittest

import pefile

# The exe's size target, from the benchmark's table.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "bench"))
import targets  # noqa: E402

EXE = ICO = ARCH = None
TIME_STAMP = ""

MACHINES = {"x64": "IMAGE_FILE_MACHINE_AMD64", "x86": "IMAGE_FILE_MACHINE_I386"}

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
JAPANESE = 0x0411

# Windows' KnownDLLs (and ntdll): always loaded from the system folder, so a
# DLL of the same name beside the exe is never picked up instead.
SYSTEM_DLLS = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
    "ntdll.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "ws2_32.dll",
}

STRINGS = {
    "Comments": "あってもなくてもいいジョークソフトです。",
    "FileDescription": "ｼｽﾃﾑﾌｧｲﾙ",
    "ProductName": "ペロンタ",
    "InternalName": "ペロンタ",
    "OriginalFilename": "ペロンタ.exe",
    "FileVersion": "2.00",
    "ProductVersion": "2.00",
}

STANDARD_16_COLOURS = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def load():
    pe = pefile.PE(EXE)
    resources = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                data = pe.get_data(entry.OffsetToData, entry.Size)
                key = (kind.id if kind.name is None else str(kind.name),
                       name.id if name.name is None else str(name.name))
                resources.setdefault(key, []).append((language.id, data))
    return pe, resources


def ico_images(path):
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<HHH", data)
    assert kind == 1, "not an icon file"
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        images.append(data[offset:offset + size])
    return images


def image_header(data):
    """(width, height, bits per pixel, palette, mask rows) of an icon image."""
    (header_size, width, height, planes, bits, compression, _, _, _, colours_used,
     _) = struct.unpack_from("<IiiHHIIiiII", data)
    assert header_size == 40 and planes == 1 and compression == 0
    colours = colours_used or (1 << bits)
    palette = [struct.unpack_from("<BBBx", data, 40 + 4 * i)[::-1] for i in range(colours)]
    size = height // 2  # the height counts colours and mask together
    colour_stride = (width * bits + 31) // 32 * 4
    mask_stride = (width + 31) // 32 * 4
    mask_start = 40 + 4 * colours + colour_stride * size
    mask = [data[mask_start + mask_stride * row:mask_start + mask_stride * (row + 1)]
            for row in range(size)][::-1]  # top row first
    return width, size, bits, palette, mask


class LoadedExe(unittest.TestCase):
    """The exe and its resources, read before each group of checks."""

    @classmethod
    def setUpClass(cls):
        cls.pe, cls.resources = load()


class Exe(LoadedExe):

    def test_is_a_gui_program_for_its_machine(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE[MACHINES[ARCH]])
        self.assertEqual(self.pe.PE_TYPE, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS if ARCH == "x64"
                         else pefile.OPTIONAL_HEADER_MAGIC_PE)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem,
                         pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    def test_keeps_dep_and_aslr_and_is_terminal_server_aware(self):
        characteristics = self.pe.OPTIONAL_HEADER.DllCharacteristics
        flags = ["IMAGE_DLLCHARACTERISTICS_NX_COMPAT", "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
                 "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"]
        # A 32-bit image has no room for them; a 64-bit one should use it.
        high_entropy = "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"
        for flag in flags + [high_entropy]:
            with self.subTest(flag=flag):
                self.assertEqual(bool(characteristics & pefile.DLL_CHARACTERISTICS[flag]),
                                 flag in flags or ARCH == "x64")
        # ASLR can only move an image whose relocations are still there.
        self.assertFalse(self.pe.FILE_HEADER.Characteristics &
                         pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"])
        relocations = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(relocations.Size, 0)

    def test_size(self):
        # Past its target a change has pulled in a part of the runtime (see
        # dialog/lean_runtime.cpp) or grown more than it should.
        self.assertLessEqual(os.path.getsize(EXE), targets.EXE_SIZE[ARCH])

    def test_leaves_out_the_runtime_parts_it_replaces(self):
        with open(EXE, "rb") as f:
            data = f.read()
        for what, mark in [
                ("the verbose terminate handler, with the demangler",
                 b"terminate called after throwing"),
                ("the standard exceptions, with the copy-on-write string", b"St11logic_error")]:
            with self.subTest(what=what):
                self.assertFalse(mark in data, f"the exe holds {mark!r}: {what}")

    def test_time_stamp(self):
        stamp = self.pe.FILE_HEADER.TimeDateStamp
        # Some virus scanners take a zero stamp for a packed file.
        self.assertNotEqual(stamp, 0)
        if TIME_STAMP:
            self.assertEqual(stamp, int(TIME_STAMP))

    def test_imports_only_system_dlls(self):
        imported = [entry.dll.decode().lower() for entry in
                    getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", []) +
                    getattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
        self.assertIn("kernel32.dll", imported)
        self.assertEqual([dll for dll in imported if dll not in SYSTEM_DLLS], [])

    def test_only_the_32_bit_exe_turns_wow64_redirection_off(self):
        # Only a 32-bit program runs under WOW64; the 64-bit exe has no code
        # for it, and a call there would only turn off what is not on.
        names = [imported.name.decode() for entry in
                 getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", []) +
                 getattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
                 for imported in entry.imports if imported.name]
        redirection = sorted(name for name in names
                             if name.startswith("Wow64") and name.endswith("FsRedirection"))
        self.assertEqual(redirection, [] if ARCH == "x64" else
                         ["Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection"])

    def test_carries_only_the_version_block_and_the_icon(self):
        self.assertEqual(sorted(self.resources),
                         [(RT_ICON, 30001), (RT_ICON, 30002), (RT_GROUP_ICON, 1), (RT_VERSION, 1)])
        for key, copies in self.resources.items():
            self.assertEqual(len(copies), 1, f"{key} in more than one language")


class VersionBlock(LoadedExe):

    def test_is_filed_under_japanese(self):
        [(language, _)] = self.resources[(RT_VERSION, 1)]
        self.assertEqual(language, JAPANESE)

    def test_numbers(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        expected = {
            "Signature": 0xFEEF04BD,
            "FileVersionMS": 0x00020000, "FileVersionLS": 0,  # 2.0.0.0
            "ProductVersionMS": 0x00020000, "ProductVersionLS": 0,
            "FileFlagsMask": 0, "FileFlags": 0,
            "FileOS": 4,  # VOS__WINDOWS32
            "FileType": 1, "FileSubtype": 0,  # VFT_APP
        }
        for field, value in expected.items():
            with self.subTest(field=field):
                self.assertEqual(getattr(fixed, field), value)

    def file_info(self, key):
        [info] = [info for group in self.pe.FileInfo for info in group if info.Key == key]
        return info

    def test_strings(self):
        [table] = self.file_info(b"StringFileInfo").StringTable
        self.assertEqual(table.LangID, b"041104B0")
        # pefile hands the UTF-16 values back as UTF-8.
        strings = {key.decode(): value.decode("utf-8") for key, value in table.entries.items()}
        notice = strings.get("LegalCopyright")
        self.assertTrue(notice, "no LegalCopyright")
        self.assertEqual(strings.get("LegalTrademarks"), notice)
        self.assertEqual({k: v for k, v in strings.items() if not k.startswith("Legal")}, STRINGS)
        self.assertEqual(sorted(strings), sorted([*STRINGS, "LegalCopyright", "LegalTrademarks"]))

    def test_translation(self):
        [var] = self.file_info(b"VarFileInfo").Var
        self.assertEqual(var.entry, {b"Translation": "0x0411 0x04b0"})


class Icon(LoadedExe):

    def test_group_names_the_32_and_16_pixel_images(self):
        [(_, group)] = self.resources[(RT_GROUP_ICON, 1)]
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 2))
        self.assertEqual(len(group), 6 + 14 * count)
        entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
        for (width, height, colours, _, planes, bits, size, name), (want_size, want_name) in zip(
                entries, [(32, 30001), (16, 30002)]):
            with self.subTest(image=name):
                self.assertEqual((width, height, colours, planes, bits, name),
                                 (want_size, want_size, 16, 1, 4, want_name))
                [(_, image)] = self.resources[(RT_ICON, name)]
                self.assertEqual(size, len(image))

    def test_images_are_16_colours_with_clear_corners(self):
        for name, want_size in [(30001, 32), (30002, 16)]:
            with self.subTest(image=name):
                [(_, image)] = self.resources[(RT_ICON, name)]
                width, height, bits, palette, mask = image_header(image)
                self.assertEqual((width, height, bits), (want_size, want_size, 4))
                self.assertEqual(palette, STANDARD_16_COLOURS)

                def clear(x, y):
                    return bool(mask[y][x // 8] & (0x80 >> (x % 8)))

                last = want_size - 1
                self.assertTrue(all(clear(x, y) for x, y in
                                    [(0, 0), (last, 0), (0, last), (last, last)]))
                self.assertFalse(clear(want_size // 2, want_size // 2))

    def test_images_are_those_of_the_icon_file(self):
        carried = [self.resources[(RT_ICON, name)][0][1] for name in (30001, 30002)]
        self.assertEqual(carried, ico_images(ICO))


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5) or sys.argv[3] not in MACHINES:
        sys.exit(__doc__)
    EXE, ICO, ARCH = sys.argv[1:4]
    TIME_STAMP = sys.argv[4] if len(sys.argv) == 5 else ""
    unittest.main(argv=sys.argv[:1], verbosity=2)
