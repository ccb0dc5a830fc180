"""cmake --install into a temporary prefix: the program in bin/, its manual
page, compressed, in share/man/man1/, and under share/ its menu entry with
icon and metadata, and its release notes and copyright."""

import argparse
import gzip
import os
import re
import subprocess
import tempfile
import unittest

import script
from varnolt_texts import transcript

OPTIONS = argparse.Namespace()


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.prefix = cls.scratch.name
        subprocess.run(["cmake", "--install", OPTIONS.build_dir, "--prefix", cls.prefix],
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
        page = os.path.join(self.prefix, "share", "man", "man1", "varnolt.1.gz")
        with gzip.open(page) as installed:
            source = installed.read().decode()
        self.assertRegex(source.splitlines()[0], r'^\.TH VARNOLT 1 ".*" "VARNOLT %s" '
                         % re.escape(OPTIONS.version))
        text = read_manual_page(page)
        for heading in ["NAME", "SYNOPSIS", "DESCRIPTION", "SCREENS", "END OF INPUT",
                        "EXIT STATUS"]:
            self.assertIn("\n" + heading + "\n", text)


    def test_menu_entry_and_documents_are_installed(self):
        app = "example.kestrelvane.varnolt"
        for path in ["applications/%s.desktop" % app, "metainfo/%s.metainfo.xml" % app,
                     "icons/hicolor/32x32/apps/%s.png" % app, "doc/varnolt/changelog.gz",
                     "doc/varnolt/copyright", "lintian/overrides/varnolt"]:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, "share", path)), path)


def read_manual_page(page):
    """The page as man shows it; fails on any warning."""
    shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=dict(os.environ, MANWIDTH="80", MANPAGER="cat"),
                           check=True)
    if shown.stderr:
        raise AssertionError("man warns: " + shown.stderr.decode(errors="replace"))
    return shown.stdout.decode()


def arguments(parser):
    parser.add_argument("--build-dir", required=True,
                        help="the build to install, whose manifest names the version")


if __name__ == "__main__":
    script.main(OPTIONS, arguments, build="build_dir")
