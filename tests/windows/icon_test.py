"""The application icon: the committed files are what their generator
draws; the .ico holds one 32 x 32 image in 16 colours with a transparent
ground, and the PNG of the Linux desktop entry the same pixels."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import zlib

import script

OPTIONS = argparse.Namespace()


def committed(name):
    with open(os.path.join(OPTIONS.source_dir, "resources", name), "rb") as f:
        return f.read()


def committed_icon():
    return committed("varnolt.ico")


def pixels(icon):
    """The image decoded independently of the generator: rows top first, each
    pixel an (r, g, b) colour or None where the mask makes it transparent."""
    count, = struct.unpack_from("<H", icon, 4)
    width, height, colours, _, _, bits, size, offset = struct.unpack_from(
        "<BBBBHHII", icon, 6)
    assert (count, width, height, colours, bits) == (1, 32, 32, 16, 4)
    header_size, = struct.unpack_from("<I", icon, offset)
    palette_at = offset + header_size
    palette = [struct.unpack_from("<BBBB", icon, palette_at + 4 * i)[2::-1]
               for i in range(16)]
    colour_at = palette_at + 64
    mask_at = colour_at + 32 * 16
    rows = []
    for y in range(32):
        stored = 31 - y  # bottom row first
        row = []
        for x in range(32):
            byte = icon[colour_at + stored * 16 + x // 2]
            index = byte >> 4 if x % 2 == 0 else byte & 0xF
            mask = icon[mask_at + stored * 4 + x // 8] >> (7 - x % 8) & 1
            row.append(None if mask else palette[index])
        rows.append(row)
    return rows


def png_pixels(png):
    """An 8-bit RGBA PNG decoded, with every filter a PNG may use: rows top
    first, each pixel an (r, g, b) colour or None where it is transparent."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, compressed = 8, b""
    while at < len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        data = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", data)
        elif kind == b"IDAT":
            compressed += data
        at += 12 + length
    assert (depth, colour_type, interlace) == (8, 6, 0), "not 8-bit RGBA"
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - up_left
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - up_left), 2, up_left))[2]
                line[i] = (line[i] + nearest) & 0xFF
        rows.append([None if line[x + 3] == 0 else tuple(line[x:x + 3])
                     for x in range(0, stride, 4)])
        previous = line
    assert len(rows) == height and all(len(row) == width for row in rows)
    return rows


BLUE_BAR = (0, 0, 128)
SILVER = (192, 192, 192)
GREY = (128, 128, 128)
WHITE = (255, 255, 255)


class Icon(unittest.TestCase):
    def test_committed_icons_are_what_the_generator_draws(self):
        with tempfile.TemporaryDirectory() as scratch:
            drawn = [os.path.join(scratch, "drawn.ico"), os.path.join(scratch, "drawn.png")]
            subprocess.run([sys.executable,
                            os.path.join(OPTIONS.source_dir, "resources", "make_icon.py")] + drawn,
                           check=True)
            for path, name in zip(drawn, ["varnolt.ico", "varnolt.png"]):
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), committed(name), name)

    def test_png_has_the_pixels_of_the_windows_icon(self):
        self.assertEqual(png_pixels(committed("varnolt.png")), pixels(committed_icon()))

    def test_icon_tools_read_one_32_by_32_image_in_16_colours(self):
        listing = subprocess.run(["icotool", "-l", "-"], input=committed_icon(),
                                 stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(listing.split(), [
            b"--icon", b"--index=1", b"--width=32", b"--height=32",
            b"--bit-depth=4", b"--palette-size=16"])

    def test_a_window_on_a_transparent_ground(self):
        image = pixels(committed_icon())
        for x, y in [(0, 0), (31, 0), (0, 31), (31, 31), (0, 15), (15, 0)]:
            self.assertIsNone(image[y][x], (x, y))
        self.assertEqual(image[2][15], GREY)      # frame
        self.assertEqual(image[15][1], GREY)
        self.assertEqual(image[4][10], BLUE_BAR)  # title bar
        self.assertEqual(image[8][20], SILVER)    # menu bar
        self.assertEqual(image[20][15], WHITE)    # client area
        opaque = sum(p is not None for row in image for p in row)
        self.assertEqual(opaque, 30 * 28)


def arguments(parser):
    script.add_options(parser, "source-dir")


if __name__ == "__main__":
    script.main(OPTIONS, arguments)
