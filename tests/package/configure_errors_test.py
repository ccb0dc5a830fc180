"""Configuring a build without a tool it needs stops there, with one line
that names the Debian package to install: never a raw compiler failure or
a Python traceback in the middle of the build."""

import argparse
import os
import re
import stat
import subprocess
import tempfile
import unittest

import platforms
import script

OPTIONS = argparse.Namespace()


class MissingTools(unittest.TestCase):
    def configure(self, *arguments, path=None):
        """Configures a fresh build; returns its status and what it said."""
        environment = dict(os.environ)
        if path is not None:
            environment["PATH"] = path
        with tempfile.TemporaryDirectory() as build:
            result = subprocess.run(
                [OPTIONS.cmake, "-S", OPTIONS.source_dir, "-B", build, "-DVARNOLT_TESTS=OFF"]
                + list(arguments), env=environment, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, check=False)
        return result.returncode, result.stdout.decode() + result.stderr.decode()

    def assert_stops_with(self, status, said, line):
        self.assertNotEqual(status, 0, said)
        # One error, the line whole (CMake indents it under its heading),
        # and nothing after it but CMake's own closing words.
        self.assertEqual(said.count("CMake Error"), 1, said)
        self.assertRegex(said, r"\n +%s\n" % re.escape(line))
        self.assertNotIn("Traceback", said)

    def test_a_cross_build_without_its_compiler(self):
        with tempfile.TemporaryDirectory() as bin_folder:
            # Only the build tool is at hand, no compiler.
            os.symlink("/usr/bin/make", os.path.join(bin_folder, "make"))
            for name, facts in platforms.TABLE.items():
                if name == "native":
                    continue
                with self.subTest(name):
                    status, said = self.configure("-DVARNOLT_PLATFORM=" + name, path=bin_folder)
                    self.assertNotEqual(status, 0, said)
                    self.assertEqual(said.count("CMake Error"), 1, said)
                    # The compiler the triplet names (mingw-w64's with its
                    # thread model), or for WASI clang's, and the package
                    # the table names first for it.
                    compiler = r"%s-g\+\+(-win32)?" % re.escape(facts["triplet"])
                    if facts["triplet"].endswith("-wasi"):
                        compiler = r"clang\+\+-14"
                    package = facts["compiler"].split(",")[0]
                    self.assertRegex(said, r"\n +%s is missing: apt-get install %s\n"
                                     % (compiler, re.escape(package)))

    def test_the_web_page_without_its_tools(self):
        # (the tool left out, the line that names its package); all but
        # the first two are the page's tests'.
        cases = [
            ("wasm-opt", "wasm-opt (for the WebAssembly program) is missing: "
                         "apt-get install binaryen"),
            ("npm", "npm (for the web page) is missing: apt-get install npm"),
            ("chromium", "chromium (for the web page's tests) is missing: "
                         "apt-get install chromium"),
            ("firefox-esr", "firefox-esr (for the web page's tests) is missing: "
                            "apt-get install firefox-esr"),
            ("WebKitWebDriver", "WebKitWebDriver (for the web page's tests) is missing: "
                                "apt-get install webkit2gtk-driver"),
            ("Xvfb", "Xvfb (for the web page's tests) is missing: apt-get install xvfb"),
            ("convert", "convert (for the web page's tests) is missing: "
                        "apt-get install imagemagick"),
        ]
        platform, = [name for name, facts in platforms.TABLE.items()
                     if "web" in (facts["packages"] or "").split(",")]
        for tool, line in cases:
            with self.subTest(tool), tempfile.TemporaryDirectory() as bin_folder:
                for name in os.listdir("/usr/bin"):
                    if name != tool:
                        os.symlink(os.path.join("/usr/bin", name), os.path.join(bin_folder, name))
                status, said = self.configure(
                    "-DVARNOLT_PLATFORM=" + platform,
                    "-DCMAKE_IGNORE_PATH=/usr/bin;/bin;/usr/local/bin",
                    "-DPACKAGING_PYTHON=/usr/bin/python3", "-DTEST_PYTHON=/usr/bin/python3",
                    "-DVARNOLT_TESTS=ON", path=bin_folder)
                self.assert_stops_with(status, said, line)

    def test_a_line_longer_than_cmake_wraps_stays_whole(self):
        with tempfile.TemporaryDirectory() as scratch:
            # A compiler that is nowhere, of a package with a long name.
            toolchain = os.path.join(scratch, "toolchain.cmake")
            with open(toolchain, "w") as f:
                f.write("include(%s/cmake/cross_compiler.cmake)\n"
                        "varnolt_cross_compiler(powerpc64le-linux-gnu-g++-none "
                        "g++-powerpc64le-linux-gnu-none)\n" % OPTIONS.source_dir)
            status, said = self.configure("--toolchain", toolchain)
        self.assert_stops_with(status, said, "powerpc64le-linux-gnu-g++-none is missing: "
                               "apt-get install g++-powerpc64le-linux-gnu-none")

    def test_an_rpm_package_without_rpmbuild(self):
        with tempfile.TemporaryDirectory() as bin_folder:
            # Every program of the system's but rpmbuild.
            for name in os.listdir("/usr/bin"):
                if name != "rpmbuild":
                    os.symlink(os.path.join("/usr/bin", name), os.path.join(bin_folder, name))
            status, said = self.configure(
                "-DVARNOLT_PLATFORM=x86_64", "-DCMAKE_IGNORE_PATH=/usr/bin;/bin;/usr/local/bin",
                "-DPACKAGING_PYTHON=/usr/bin/python3", path=bin_folder)
        self.assert_stops_with(status, said,
                               "rpmbuild, the RPM packages' maker, is missing: apt-get install rpm")

    def test_pacman_packages_without_their_tools(self):
        cases = [
            ("makepkg", "makepkg, the pacman packages' maker, is missing: apt-get install makepkg"),
            ("bwrap", "bwrap, which runs makepkg unprivileged, is missing: "
                      "apt-get install bubblewrap"),
            ("bsdtar", "bsdtar, which makepkg packs with, is missing: "
                       "apt-get install libarchive-tools"),
            ("zstd", "zstd, which makepkg compresses with, is missing: apt-get install zstd"),
        ]
        platform = next(name for name, facts in platforms.TABLE.items()
                        if "pacman" in platforms.packages(facts))
        for tool, line in cases:
            with self.subTest(tool), tempfile.TemporaryDirectory() as bin_folder:
                # Every program of the system's but the tool.
                for name in set(os.listdir("/usr/bin")) - {tool}:
                    os.symlink(os.path.join("/usr/bin", name), os.path.join(bin_folder, name))
                status, said = self.configure(
                    "-DVARNOLT_PLATFORM=" + platform,
                    "-DCMAKE_IGNORE_PATH=/usr/bin;/bin;/usr/local/bin",
                    "-DPACKAGING_PYTHON=/usr/bin/python3", path=bin_folder)
                self.assert_stops_with(status, said, line)

    def test_the_windows_installer_without_pythons_libmsi(self):
        with tempfile.TemporaryDirectory() as scratch:
            # A Python that sees none of Debian's Python packages.
            python = os.path.join(scratch, "python3")
            with open(python, "w") as f:
                f.write('#!/bin/sh\nexec /usr/bin/python3 -S "$@"\n')
            os.chmod(python, stat.S_IRWXU)
            status, said = self.configure(
                "-DVARNOLT_PLATFORM=windows", "-DVARNOLT_MSI=ON", "-DPACKAGING_PYTHON=" + python)
        self.assert_stops_with(
            status, said,
            "Python's libmsi is missing: apt-get install gir1.2-libmsi-1.0 python3-gi")


def arguments(parser):
    script.add_options(parser, "source-dir")
    parser.add_argument("--cmake", required=True)


if __name__ == "__main__":
    script.main(OPTIONS, arguments)
