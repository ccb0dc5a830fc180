"""The application icon: the committed file is what its generator draws, and
it holds one 32 x 32 image in 16 colours with a transparent ground."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = ""


def committed_icon():
    with open(os.path.join(SOURCE_DIR, "resources", "varnolt.ico"), "rb") as f:
        return f.read()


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


BLUE_BAR = (0, 0, 128)
SILVER = (192, 192, 192)
GREY = (128, 128, 128)
WHITE = (255, 255, 255)


class Icon(unittest.TestCase):
    def test_committed_icon_is_what_the_generator_draws(self):
        with tempfile.TemporaryDirectory() as scratch:
            drawn = os.path.join(scratch, "drawn.ico")
            subprocess.run([sys.executable,
                            os.path.join(SOURCE_DIR, "resources", "make_icon.py"),
                            drawn], check=True)
            with open(drawn, "rb") as f:
                self.assertEqual(f.read(), committed_icon())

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


def main():
    global SOURCE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    SOURCE_DIR = args.source_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
