#!/usr/bin/python3
"""Draws the window's background picture and writes it as an RLE8 bitmap.

The picture is magenta (transparent) except for the warning text and three
drawn button faces that lie under the real buttons. Run it from anywhere:
  /usr/bin/python3 resources/make_background.py [output folder]
"""

import pathlib
import struct
import sys
import unicodedata

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 368, 236
FONT_FILE = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"
PAD = 8  # scratch margin around rendered text

# Palette order is the index order in the file; 0 is the transparent key.
MAGENTA = (255, 0, 255)
NAVY = (0, 0, 51)
FACE = (212, 208, 200)
LIGHT = (255, 255, 255)
DARK = (128, 128, 128)
PALETTE = [MAGENTA, NAVY, FACE, LIGHT, DARK]

WARNING_LINES = [
    "警告：Ctrl+Alt+Del キーをもう一度押すと、コンピュータが再起動しま",
    "す。その場合、実行中のプログラムで保存されていないデータはすべて",
    "失われます。",
]
WARNING_FONT_PX = 11
WARNING_LEFT, WARNING_RIGHT = 18, 340
WARNING_TOPS = [152, 164, 176]
WARNING_BOTTOM = 186

LABEL_FONT_PX = 12
# (left, top, right, bottom) inclusive, label, index of the underlined
# character or None.
BUTTON_FACES = [
    ((12, 201, 117, 218), "終了(E)", 3),
    ((130, 200, 237, 219), "シャットダウン(S)", 8),
    ((249, 200, 356, 219), "キャンセル", None),
]


class PictureError(Exception):
    pass


def scratch(font):
    """A blank 1-bit mask to render one line of font on, and its drawing context."""
    mask = Image.new("1", (WIDTH * 2, font.size * 3), 0)
    draw = ImageDraw.Draw(mask)
    draw.fontmode = "1"  # no anti-aliasing: every ink pixel is on
    return mask, draw


def render(font, text, extras=None):
    """Renders text on a scratch mask with its origin at (PAD, PAD).

    extras maps a character index to the whole pixels added before it; the
    runs between those indices keep the font's own spacing.
    """
    extras = extras or {}
    mask, draw = scratch(font)
    breaks = [0] + sorted(extras) + [len(text)]
    shift = 0
    for start, end in zip(breaks, breaks[1:]):
        shift += extras.get(start, 0)
        draw.text((PAD + font.getlength(text[:start]) + shift, PAD), text[start:end], font=font,
                  fill=1)
    if mask.getbbox() is None:
        raise PictureError(f"nothing drawn for {text!r}")
    return mask


def is_wide(ch):
    return unicodedata.east_asian_width(ch) in "WF"


def justify(font, text, width):
    """Spreads a line to exactly width ink columns, one pixel at a time.

    Each pixel goes to the tightest gap between two wide characters (a pixel
    more inside the Latin run reads as a broken word), ties to the gap
    farthest from those already widened.
    """
    def first_ink_column(i):
        mask, draw = scratch(font)
        draw.text((PAD + font.getlength(text[:i]), PAD), text[i], font=font, fill=1)
        return mask.getbbox()[0]

    # Blank columns between the ink before each gap and the ink after it.
    gaps = {i: first_ink_column(i) - render(font, text[:i]).getbbox()[2]
            for i in range(1, len(text)) if is_wide(text[i - 1]) and is_wide(text[i])}
    chosen = {}
    while True:
        left, _, right, _ = render(font, text, chosen).getbbox()
        if right - left == width:
            return chosen
        if right - left > width or len(chosen) == len(gaps):
            raise PictureError(f"cannot spread {text!r} to {width} columns")
        free = [g for g in gaps if g not in chosen]
        spread = {g: min((abs(g - c) for c in chosen), default=0) for g in free}
        chosen[min(free, key=lambda g: (gaps[g], -spread[g]))] = 1


def draw_warning(canvas, font):
    """Draws the warning lines, the full ones justified, on one baseline grid."""
    width = WARNING_RIGHT - WARNING_LEFT + 1
    last = len(WARNING_LINES) - 1
    masks = [render(font, line, justify(font, line, width) if i < last else None)
             for i, line in enumerate(WARNING_LINES)]
    # The first line's top ink row sets where every line's origin goes.
    origin_y = WARNING_TOPS[0] - masks[0].getbbox()[1]
    for mask, top in zip(masks, WARNING_TOPS):
        left, mask_top, right, bottom = mask.getbbox()
        y = top - WARNING_TOPS[0] + origin_y
        if not (top <= y + mask_top and y + bottom - 1 < top + 12):
            raise PictureError(f"a warning line leaves rows {top}-{top + 11}")
        canvas.paste(1, (WARNING_LEFT - left, y), mask)


def draw_face(canvas, box, label, underline, font):
    left, top, right, bottom = box
    draw = ImageDraw.Draw(canvas)
    draw.rectangle(box, fill=PALETTE.index(FACE))
    draw.line([(left, bottom), (left, top), (right, top)], fill=PALETTE.index(LIGHT))
    draw.line([(left, bottom), (right, bottom), (right, top)], fill=PALETTE.index(DARK))

    mask = render(font, label)
    if underline is not None:
        # One blank row under the baseline, then the line, as wide as the letter's advance.
        ascent, _ = font.getmetrics()
        x0 = PAD + round(font.getlength(label[:underline]))
        x1 = PAD + round(font.getlength(label[:underline + 1])) - 1
        ImageDraw.Draw(mask).line([(x0, PAD + ascent + 1), (x1, PAD + ascent + 1)], fill=1)
    ink_left, ink_top, ink_right, ink_bottom = mask.getbbox()
    # Centred in the face inside its edges.
    x = left + 1 + (right - left - 1 - (ink_right - ink_left)) // 2
    y = top + 1 + (bottom - top - 1 - (ink_bottom - ink_top)) // 2
    canvas.paste(PALETTE.index(NAVY), (x - ink_left, y - ink_top), mask)


def draw_picture():
    # Index image: text is drawn into a 1-bit layer and coloured afterwards.
    picture = Image.new("P", (WIDTH, HEIGHT), PALETTE.index(MAGENTA))
    picture.putpalette([c for rgb in PALETTE for c in rgb])

    text = Image.new("1", (WIDTH, HEIGHT), 0)
    draw_warning(text, ImageFont.truetype(FONT_FILE, WARNING_FONT_PX))
    picture.paste(PALETTE.index(NAVY), (0, 0), text)

    label_font = ImageFont.truetype(FONT_FILE, LABEL_FONT_PX)
    for box, label, underline in BUTTON_FACES:
        draw_face(picture, box, label, underline, label_font)
    return picture


def check_picture(picture):
    """Fails unless the picture keeps the layout the window relies on."""
    pixels = picture.load()
    navy = PALETTE.index(NAVY)
    xs, ys = [], []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if pixels[x, y] == navy and not any(
                    b[0] <= x <= b[2] and b[1] <= y <= b[3] for b, _, _ in BUTTON_FACES):
                xs.append(x)
                ys.append(y)
    box = (min(xs), min(ys), max(xs), max(ys))
    if box != (WARNING_LEFT, WARNING_TOPS[0], WARNING_RIGHT, WARNING_BOTTOM):
        raise PictureError(f"warning text occupies {box}")
    for (left, top, right, bottom), label, _ in BUTTON_FACES:
        for x in range(left - 1, right + 2):
            for y in range(top - 1, bottom + 2):
                inside = left <= x <= right and top <= y <= bottom
                if not inside and pixels[x, y] != PALETTE.index(MAGENTA):
                    raise PictureError(f"face {label!r} spills to ({x}, {y})")
    used = {index for index in picture.getdata()}
    if used != set(range(len(PALETTE))):
        raise PictureError(f"palette entries used: {sorted(used)}")


def rle8_row(row):
    """Encodes one row: runs of two or more as repeats, the rest as literals."""
    out = bytearray()
    i = 0
    literal = []

    def flush_literal():
        while literal:
            chunk = literal[:255]
            del literal[:255]
            if len(chunk) < 3:
                # Absolute mode needs three or more bytes.
                for value in chunk:
                    out.extend((1, value))
            else:
                out.extend((0, len(chunk)))
                out.extend(chunk)
                if len(chunk) % 2:
                    out.append(0)

    while i < len(row):
        run = 1
        while i + run < len(row) and row[i + run] == row[i] and run < 255:
            run += 1
        if run >= 2:
            flush_literal()
            out.extend((run, row[i]))
        else:
            literal.append(row[i])
        i += run
    flush_literal()
    return out


def rle8_bmp(picture):
    data = list(picture.getdata())
    bits = bytearray()
    for y in reversed(range(HEIGHT)):  # bottom-up
        bits += rle8_row(data[y * WIDTH:(y + 1) * WIDTH])
        bits += b"\x00\x00"  # end of line
    bits[-2:] = b"\x00\x01"  # end of bitmap replaces the last end of line

    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1,  # BI_RLE8
                       len(bits), 3780, 3780, len(PALETTE), len(PALETTE))
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return header + info + palette + bytes(bits)


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent
    out = folder / "background.bmp"
    picture = draw_picture()
    check_picture(picture)
    encoded = rle8_bmp(picture)
    out.write_bytes(encoded)

    # Read back with an independent decoder: the file must give the same pixels.
    with Image.open(out) as reread:
        if list(reread.convert("RGB").getdata()) != list(picture.convert("RGB").getdata()):
            raise PictureError("the written file does not decode to the picture")
    transparent = sum(1 for i in picture.getdata() if i == 0) / (WIDTH * HEIGHT)
    print(f"{out}: {len(encoded)} bytes, {transparent:.1%} transparent")


if __name__ == "__main__":
    try:
        main()
    except PictureError as error:
        sys.exit(f"make_background: {error}")
