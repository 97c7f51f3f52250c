#!/usr/bin/python3
"""Draws the program's icon at 32 and 16 pixels and writes it in 16 colours.

Writes app.ico and the pieces the .rc builds the icon resources from (windres
would number the images of an ICON statement itself):
  app_icon_32.bin, app_icon_16.bin  the images as RT_ICON holds them
  app_icon_group.bin                the RT_GROUP_ICON directory naming them
Run it from anywhere: /usr/bin/python3 resources/make_icon.py [output folder]
"""

import math
import pathlib
import re
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent

# The standard 16-colour palette, in the order icons use.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
RED, DARK_RED, GREY, WHITE = (PALETTE.index(c) for c in
                              [(255, 0, 0), (128, 0, 0), (128, 128, 128), (255, 255, 255)])
CLEAR = None  # transparent: mask bit set, colour index 0


class IconError(Exception):
    pass


# Per size: disc centre and radius, rim width, shadow offset, the cross's
# half thickness and half length (along each axis), all in pixels.
DESIGNS = {
    32: dict(centre=14.5, radius=13.6, rim=1.5, shadow=2.0, half_thickness=1.9, arm=7.5),
    16: dict(centre=7.0, radius=6.9, rim=1.0, shadow=1.0, half_thickness=1.0, arm=3.6),
}


def draw(size, centre, radius, rim, shadow, half_thickness, arm):
    """Returns rows of palette indices (or CLEAR), top row first."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            # Sample at the pixel's centre.
            dx, dy = x + 0.5 - centre, y + 0.5 - centre
            distance = math.hypot(dx, dy)
            if distance <= radius:
                on_cross = (max(abs(dx), abs(dy)) <= arm and
                            min(abs(dx - dy), abs(dx + dy)) / math.sqrt(2) <= half_thickness)
                if distance > radius - rim:
                    row.append(DARK_RED)
                elif on_cross:
                    row.append(WHITE)
                else:
                    row.append(RED)
            elif math.hypot(dx - shadow, dy - shadow) <= radius:
                row.append(GREY)
            else:
                row.append(CLEAR)
        rows.append(row)
    return rows


def check(size, rows):
    """Fails unless the image has what the icon is described as."""
    corners = [rows[0][0], rows[0][-1], rows[-1][0], rows[-1][-1]]
    if any(pixel is not CLEAR for pixel in corners):
        raise IconError(f"{size}: a corner is not transparent")
    middle = size // 2 - 1
    if rows[middle][middle] != WHITE:
        raise IconError(f"{size}: the cross is not in the middle")
    used = {pixel for row in rows for pixel in row}
    if used != {RED, DARK_RED, GREY, WHITE, CLEAR}:
        raise IconError(f"{size}: colours used {used}")
    # The shadow lies to the lower right only.
    for y, row in enumerate(rows):
        for x, pixel in enumerate(row):
            if pixel == GREY and x + y < size - 1:
                raise IconError(f"{size}: shadow at upper left ({x}, {y})")


def icon_image(rows):
    """The image as RT_ICON holds it: header, palette, colours, then mask."""
    size = len(rows)
    colour_stride = (size * 4 + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    colours = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray(colour_stride)
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel is CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                line[x // 2] |= pixel << (4 if x % 2 == 0 else 0)
        colours += line
        mask += bits
    # The height counts colours and mask together.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colours) + len(mask), 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colours) + bytes(mask)


def directory(entries, last_field):
    """An icon directory; last_field packs each entry's file offset or resource id."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    for size, image, last in entries:
        out += struct.pack("<BBBBHHI", size % 256, size % 256, 16, 0, 1, 4, len(image))
        out += last_field(last)
    return out


def resource_ids():
    text = (HERE / "resource_ids.h").read_text()
    ids = dict(re.findall(r"^#define (IDI_\w+) (\d+)$", text, re.M))
    return {32: int(ids["IDI_APP_32"]), 16: int(ids["IDI_APP_16"])}


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE
    ids = resource_ids()
    images = {}
    for size, design in DESIGNS.items():
        rows = draw(size, **design)
        check(size, rows)
        images[size] = icon_image(rows)

    sizes = [32, 16]
    offset = 6 + 16 * len(sizes)
    entries = []
    for size in sizes:
        entries.append((size, images[size], offset))
        offset += len(images[size])
    ico = directory(entries, lambda o: struct.pack("<I", o))
    ico += b"".join(images[size] for size in sizes)
    (out / "app.ico").write_bytes(ico)

    group = directory([(size, images[size], ids[size]) for size in sizes],
                      lambda i: struct.pack("<H", i))
    (out / "app_icon_group.bin").write_bytes(group)
    for size in sizes:
        (out / f"app_icon_{size}.bin").write_bytes(images[size])
    print(f"{out / 'app.ico'}: {len(ico)} bytes")


if __name__ == "__main__":
    try:
        main()
    except IconError as error:
        sys.exit(f"make_icon: {error}")
