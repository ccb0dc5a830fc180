#!/usr/bin/env python3
"""Draws the application icon from the pixel map below and writes it as a
Windows .ico: one 32 x 32 image in 16 colours, with a mask that makes the
ground transparent.

    make_icon.py [OUTPUT]     (default: varnolt.ico beside this script)
"""

import os
import struct
import sys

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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "varnolt.ico")
    with open(output, "wb") as file:
        file.write(icon_bytes())


if __name__ == "__main__":
    main()
