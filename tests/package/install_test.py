"""cmake --install into a temporary prefix: the program in bin/, its manual
page in share/man/man1/."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
from varnolt_texts import transcript  # noqa: E402

BUILD_DIR = ""
SOURCE_DIR = ""


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.prefix = cls.scratch.name
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
                       stdout=subprocess.DEVNULL, check=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_program_is_installed_in_bin_and_runs(self):
        program = os.path.join(self.prefix, "bin", "varnolt")
        self.assertTrue(os.access(program, os.X_OK))
        session = b"\nsos\n\n\n"
        result = subprocess.run([program], input=session, stdout=subprocess.PIPE,
                                timeout=30, check=True)
        self.assertEqual(result.stdout, transcript(session))

    def test_manual_page_is_installed_and_reads_cleanly(self):
        page = os.path.join(self.prefix, "share", "man", "man1", "varnolt.1")
        with open(page, "rb") as installed, \
                open(os.path.join(SOURCE_DIR, "man", "varnolt.1"), "rb") as source:
            self.assertEqual(installed.read(), source.read())
        shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=dict(os.environ, MANWIDTH="80", MANPAGER="cat"),
                               check=True)
        self.assertEqual(shown.stderr, b"")
        text = shown.stdout.decode()
        for heading in ["NAME", "SYNOPSIS", "DESCRIPTION", "SCREENS", "END OF INPUT",
                        "EXIT STATUS"]:
            self.assertIn("\n" + heading + "\n", text)


def main():
    global BUILD_DIR, SOURCE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    BUILD_DIR, SOURCE_DIR = args.build_dir, args.source_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
