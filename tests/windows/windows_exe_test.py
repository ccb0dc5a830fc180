"""The Windows program's file: a 32-bit console program for Intel 80386 that
needs no DLL beside Windows' own, carrying the application icon."""

import argparse
import os
import re
import subprocess
import sys
import unittest

EXE = ""
SOURCE_DIR = ""
OBJDUMP = "i686-w64-mingw32-objdump"


def output(*command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, check=True,
                          **options).stdout.decode()


class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = output(OBJDUMP, "-p", EXE)

    def test_is_a_32_bit_console_program_for_intel_80386(self):
        self.assertIn("file format pei-i386", self.headers)
        self.assertRegex(self.headers, r"Magic\s+010b\s+\(PE32\)")
        self.assertRegex(self.headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")

    def test_imports_only_windows_own_libraries(self):
        imported = re.findall(r"DLL Name: (\S+)", self.headers)
        self.assertEqual(sorted(imported), ["KERNEL32.dll", "msvcrt.dll"])

    def test_carries_one_icon_group_500_with_the_application_icon(self):
        resources = output("wrestool", "-l", EXE)
        self.assertEqual(re.findall(r"--type=14 --name=(\S+)", resources), ["500"])
        self.assertEqual(len(re.findall(r"--type=3 ", resources)), 1)
        group = subprocess.run(["wrestool", "-x", "-t14", "-n500", EXE],
                               stdout=subprocess.PIPE, check=True).stdout
        listing = output("icotool", "-l", "-", input=group)
        self.assertEqual(listing.split(), [
            "--icon", "--index=1", "--width=32", "--height=32",
            "--bit-depth=4", "--palette-size=16"])
        # The image is the committed icon's, byte for byte.
        image = subprocess.run(["wrestool", "-x", "--raw", "-t3", EXE],
                               stdout=subprocess.PIPE, check=True).stdout
        with open(os.path.join(SOURCE_DIR, "resources", "varnolt.ico"), "rb") as f:
            self.assertEqual(image, f.read()[22:])


def main():
    global EXE, SOURCE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    EXE, SOURCE_DIR = args.program, args.source_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
