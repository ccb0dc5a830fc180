#!/usr/bin/env python3
"""Draws the application icon from the pixel map below and writes it twice:
as a Windows .ico, one 32 x 32 image in 16 colours with a mask that makes
the ground transparent, and as the 32 x 32 PNG of the Linux desktop entry,
the same pixels in RGBA. Or writes the PNG alone, each pixel a square
of pixels, SIZE wide (a multiple of 32): the web page's icons.

    make_icon.py [ICO [PNG]]  (default: varnolt.ico and varnolt.png beside
                               this script)
    make_icon.py --png SIZE PNG
"""

import os
import struct
import sys
import zlib

# A plain application window: grey frame, blue title bar with three buttons,
# silver menu bar with three menu names, white client area.
PIXELS = [
    "................................",
    "................................",
    ".gggggggggggggggggggggggggggggg.",
    ".gBBBBBBBBBBBBBBBBBBBBBBBBBBBBg.",
    ".gBBBBBBBBBBBBBBBBBBBSSBSSBSSBg.",
    ".gBBBBBBBBBBBBBBBBBBBSSBSSBSSBg.",
    ".gBBBBBBBBBBBBBBBBBBBBBBBBBBBBg.",
    ".gSSSSSSSSSSSSSSSSSSSSSSSSSSSSg.",
    ".gSgggSSggggSSgggSSSSSSSSSSSSSg.",
    ".gSSSSSSSSSSSSSSSSSSSSSSSSSSSSg.",
    ".gggggggggggggggggggggggggggggg.",
] + [".gWWWWWWWWWWWWWWWWWWWWWWWWWWWWg."] * 18 + [
    ".gggggggggggggggggggggggggggggg.",
    "................................",
    "................................",
]

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

TRANSPARENT = "."
COLOUR_INDEX = {TRANSPARENT: 0, "g": 8, "B": 4, "S": 7, "W": 15}

SIZE = 32


def icon_bytes():
    assert len(PIXELS) == SIZE and all(len(row) == SIZE for row in PIXELS)
    # Both bitmaps are stored bottom row first.
    rows = list(reversed(PIXELS))
    colour = b"".join(
        bytes((COLOUR_INDEX[row[x]] << 4) | COLOUR_INDEX[row[x + 1]]
              for x in range(0, SIZE, 2))
        for row in rows)
    mask = b"".join(
        int("".join("1" if p == TRANSPARENT else "0" for p in row), 2)
        .to_bytes(SIZE // 8, "big")
        for row in rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    # The height counts the colour bitmap and the mask together.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                         len(colour) + len(mask), 0, 0, 16, 0)
    image = header + palette + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image),
                        len(directory) + 16)
    return directory + entry + image


def png_bytes(size=SIZE):
    """The same pixels as a PNG, size wide and high: 8-bit RGBA, the ground
    fully transparent, with no chunk that would carry a time or the
    drawing's tool."""
    assert size % SIZE == 0
    scale = size // SIZE
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    def rgba(pixel):
        if pixel == TRANSPARENT:
            return bytes(4)
        return bytes(PALETTE[COLOUR_INDEX[pixel]]) + b"\xff"

    # Each row starts with its filter type, 0 (none).
    raw = b"".join(b"\0" + b"".join(rgba(p) * scale for p in row)
                   for row in PIXELS for _ in range(scale))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if sys.argv[1:2] == ["--png"]:
        with open(sys.argv[3], "wb") as file:
            file.write(png_bytes(int(sys.argv[2])))
        return
    here = os.path.dirname(os.path.abspath(__file__))
    ico = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "varnolt.ico")
    png = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "varnolt.png")
    with open(ico, "wb") as file:
        file.write(icon_bytes())
    with open(png, "wb") as file:
        file.write(png_bytes())


if __name__ == "__main__":
    main()
