"""The release packages as a user gets them: the Debian package and the
.tar.gz of the native release build, and the Windows zip. Each is unpacked
into a temporary folder, and the program in it run through a pipe.

The packages come from `cmake --workflow --preset release` and
`cmake --workflow --preset release-windows`; a package not built is a
failure, not a skip."""

import argparse
import itertools
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
from install_test import read_manual_page  # noqa: E402
from varnolt_texts import transcript  # noqa: E402

OPTIONS = argparse.Namespace()
SESSION = b"\nsos\n\nhi there\n\n\n"
PROGRAM = "usr/bin/varnolt"
MANUAL_PAGE = "usr/share/man/man1/varnolt.1.gz"


def package(directory, name):
    path = os.path.join(directory, name)
    if not os.path.exists(path):
        raise AssertionError("no package %s: build it with its release workflow" % path)
    return path


def output(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout.decode()


def run_program(command, session=SESSION):
    result = subprocess.run(command, input=session, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120, check=False)
    return result.returncode, result.stdout, result.stderr


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        architecture = output("dpkg", "--print-architecture").strip()
        cls.deb = package(OPTIONS.release_dir,
                          "varnolt_%s_%s.deb" % (OPTIONS.version, architecture))
        cls.architecture = architecture

    def test_control_fields(self):
        info = output("dpkg-deb", "--info", self.deb)
        fields = dict(re.findall(r"^ (\w[\w-]*): (.*)$", info, re.MULTILINE))
        self.assertEqual(fields["Package"], "varnolt")
        self.assertEqual(fields["Version"], OPTIONS.version)
        self.assertEqual(fields["Architecture"], self.architecture)
        self.assertEqual(fields["Section"], "hamradio")
        self.assertRegex(fields["Maintainer"], r"^Kestrelvane <\S+@\S+>$")
        # Worked out by dpkg-shlibdeps: the C library, with a version.
        self.assertRegex(fields["Depends"], r"(^|, )libc6 \(>= [\d.]+\)")
        self.assertEqual(fields["Description"], OPTIONS.description)
        # The long description follows, each line indented by one space
        # more than the fields.
        after = info.split(" Description: ", 1)[1].splitlines()[1:]
        long_description = list(itertools.takewhile(lambda line: line.startswith("  "), after))
        self.assertGreaterEqual(len(long_description), 3)
        self.assertIn("Ctrl+C ends it.", " ".join(long_description))

    def test_contents_are_the_program_and_its_manual_page(self):
        listing = output("dpkg-deb", "--contents", self.deb).splitlines()
        files = sorted(((line.split()[0], line.split()[1], line.split()[-1])
                        for line in listing if not line.startswith("d")),
                       key=lambda file: file[2])
        self.assertEqual(files, [
            ("-rwxr-xr-x", "root/root", "./" + PROGRAM),
            ("-rw-r--r--", "root/root", "./" + MANUAL_PAGE),
        ])

    def test_unpacked_program_runs_and_its_page_reads_cleanly(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            status, written, errors = run_program([os.path.join(root, PROGRAM)])
            self.assertEqual((status, errors), (0, b""))
            self.assertEqual(written, transcript(SESSION))
            page = os.path.join(root, MANUAL_PAGE)
            self.assertIn("VARNOLT %s" % OPTIONS.version, read_manual_page(page))


class Tarball(unittest.TestCase):
    def test_holds_the_same_install_tree_as_the_debian_package(self):
        name = "varnolt-%s-Linux" % OPTIONS.version
        tarball = package(OPTIONS.release_dir, name + ".tar.gz")
        deb = package(OPTIONS.release_dir, "varnolt_%s_%s.deb" % (
            OPTIONS.version, output("dpkg", "--print-architecture").strip()))
        with tempfile.TemporaryDirectory() as scratch:
            with tarfile.open(tarball) as archive:
                files = sorted(member.name for member in archive.getmembers()
                               if member.isfile())
                self.assertEqual(files, [name + "/bin/varnolt",
                                         name + "/share/man/man1/varnolt.1.gz"])
                archive.extractall(scratch)
            subprocess.run(["dpkg-deb", "-x", deb, os.path.join(scratch, "deb")], check=True)
            for in_tarball, in_deb in [("bin/varnolt", PROGRAM),
                                       ("share/man/man1/varnolt.1.gz", MANUAL_PAGE)]:
                with open(os.path.join(scratch, name, in_tarball), "rb") as a, \
                        open(os.path.join(scratch, "deb", in_deb), "rb") as b:
                    self.assertEqual(a.read(), b.read(), in_tarball)
            program = os.path.join(scratch, name, "bin", "varnolt")
            self.assertTrue(os.access(program, os.X_OK))
            status, written, _ = run_program([program])
            self.assertEqual((status, written), (0, transcript(SESSION)))


class WindowsZip(unittest.TestCase):
    def setUp(self):
        self.zip = package(OPTIONS.windows_release_dir,
                           "varnolt-%s-win32.zip" % OPTIONS.version)

    def test_holds_the_program_and_a_readme_for_windows(self):
        with zipfile.ZipFile(self.zip) as archive:
            self.assertEqual(sorted(archive.namelist()), ["README.txt", "varnolt.exe"])
            readme = archive.read("README.txt")
        lines = readme.split(b"\r\n")
        self.assertEqual(lines[-1], b"")  # the last line ends too
        self.assertFalse(any(b"\n" in line or b"\r" in line for line in lines))
        text = readme.decode("ascii")
        self.assertIn("Version %s" % OPTIONS.version, text)
        for words in ["double-click", "varnolt", "Ctrl+C", "Ctrl+Z"]:
            self.assertIn(words, text)

    def test_unzipped_program_runs_under_wine(self):
        with tempfile.TemporaryDirectory() as folder:
            with zipfile.ZipFile(self.zip) as archive:
                archive.extractall(folder)
            status, written, errors = run_program(
                ["wine", os.path.join(folder, "varnolt.exe")],
                SESSION.replace(b"\n", b"\r\n"))
            self.assertEqual((status, errors), (0, b""))
            self.assertEqual(written, transcript(SESSION).replace(b"\n", b"\r\n"))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--release-dir", required=True,
                        help="the native release build, with the deb and the .tar.gz")
    parser.add_argument("--windows-release-dir", required=True,
                        help="the Windows release build, with the zip")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
