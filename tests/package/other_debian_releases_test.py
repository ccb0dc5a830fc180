"""The release on Debian releases other than this machine's, each in a root
of its own that debian_roots.py made from the Debian archive:

- Debian 11 (bullseye, glibc 2.31), as old as the systems the self-contained
  x86_64 program is for: that program, unpacked from its .tar.gz, gives the
  exact transcript there, where the development build's program, on this
  machine's newer C library, does not start;
- Debian 11 and Debian 13 (trixie): their own apt installs the amd64
  package from the signed release's apt repository, through a file: source
  signed-by the repository's key, and the installed program runs and is
  removed again (the package needs nothing of the system's); and the
  repository release.sh and signing.sh make from a published one that holds
  an earlier version keeps every package of it, and apt in Debian 13
  installs the earlier version by its version, then this one.
"""

import argparse
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
import platforms
import script
from debian_roots import made_root, scratch_root
import signed_release
from signing_test import later_package
from varnolt_texts import SESSION, transcript

OPTIONS = argparse.Namespace()
RELEASE = os.path.join(HERE, "..", "..", "packaging", "release.sh")
SIGNING = os.path.join(HERE, "..", "..", "packaging", "signing.sh")
# Where an apt repository of this program holds its packages.
POOL = os.path.join("pool", "main", "v", "varnolt")


def root(name):
    return made_root(OPTIONS.roots, name)


def in_root(path, *command, session=b""):
    result = subprocess.run(["chroot", path] + list(command), input=session,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                            check=False)
    return result.returncode, result.stdout, result.stderr.decode(errors="replace")


def release_dir(platform):
    return OPTIONS.release_dir[platform]


class OlderDebian(unittest.TestCase):
    def setUp(self):
        self.root = root("bullseye")
        self.folder = tempfile.mkdtemp(dir=os.path.join(self.root, "opt"))
        self.addCleanup(shutil.rmtree, self.folder)

    def test_the_x86_64_tarball_runs_there_and_the_dynamic_program_does_not(self):
        made = platforms.manifest(release_dir("x86_64"))
        tarball, program = made["tgz"][0], made["program"][0]
        with tarfile.open(os.path.join(release_dir("x86_64"), tarball)) as archive:
            archive.extractall(self.folder)
        # The tarball's one folder, named as the tarball is.
        name = tarball[:-len(".tar.gz")]
        inside = "/" + os.path.relpath(self.folder, self.root)
        status, written, errors = in_root(self.root, inside + "/" + name + "/bin/" + program,
                                          session=SESSION)
        self.assertEqual((status, written, errors), (0, transcript(SESSION), ""))

        shutil.copy(OPTIONS.dynamic_program, self.folder)
        status, written, errors = in_root(self.root, inside + "/varnolt", session=SESSION)
        self.assertNotEqual(status, 0)
        self.assertEqual(written, b"")
        self.assertRegex(errors, r"version `GLIBC_2\.3\d' not found")


class AptRoot(unittest.TestCase):
    """A copy of a Debian root of the test's own, with the signed release's
    apt repository copied into its /srv/varnolt-apt, apt's only source."""
    SOURCES = "/etc/apt/varnolt.sources.d"

    def use_root(self, name):
        self.root = scratch_root(self, OPTIONS.roots, name)
        repository = os.path.join(OPTIONS.signed_release, "dist", "apt")
        if not os.path.isdir(repository):
            raise AssertionError("no signed apt repository in %s: signed_release.py makes it"
                                 % repository)
        shutil.copytree(repository, os.path.join(self.root, "srv", "varnolt-apt"))
        sources = os.path.join(self.root, self.SOURCES.lstrip("/"))
        os.makedirs(sources)
        with open(os.path.join(sources, "varnolt.sources"), "w") as f:
            f.write("Types: deb\nURIs: file:/srv/varnolt-apt\nSuites: stable\n"
                    "Components: main\n"
                    "Signed-By: /srv/varnolt-apt/varnolt-archive-keyring.gpg\n")

    def apt(self, *arguments):
        # The project's repository alone: none of the root's own sources.
        status, written, errors = in_root(
            self.root, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-q", "-y",
            "-o", "Dir::Etc::SourceList=/dev/null", "-o", "Dir::Etc::SourceParts=" + self.SOURCES,
            *arguments)
        return status, written.decode(errors="replace") + errors

    def installed_version(self):
        status, version, _ = in_root(self.root, "dpkg-query", "-W", "-f", "${db:Status-Status} "
                                     "${Version}", "varnolt")
        state, _, version = version.decode().partition(" ")
        return version if status == 0 and state == "installed" else None



class AptOnOtherReleases(AptRoot):
    def test_apt_installs_it_from_the_signed_repository_and_removes_it(self):
        # The oldest release the packages serve, and the newest.
        for name in ["bullseye", "trixie"]:
            with self.subTest(name):
                self.use_root(name)
                self.install_run_and_remove()

    def install_run_and_remove(self):
        status, said = self.apt("update")
        self.assertEqual(status, 0, said)
        self.assertNotRegex(said, r"(?m)^(W|E): ")
        status, said = self.apt("install", "varnolt")
        self.assertEqual(status, 0, said)
        status, version, _ = in_root(self.root, "dpkg-query", "-W", "-f", "${Version}", "varnolt")
        self.assertEqual((status, version.decode()), (0, OPTIONS.version))
        status, written, errors = in_root(self.root, "/usr/bin/varnolt", session=SESSION)
        self.assertEqual((status, written, errors), (0, transcript(SESSION), ""))
        status, said = self.apt("remove", "varnolt")
        self.assertEqual(status, 0, said)
        self.assertFalse(os.path.exists(os.path.join(self.root, "usr", "bin", "varnolt")))


class ExtendedAptRepository(AptRoot):
    """release.sh --apt-repository, and signing.sh apt-repository --from,
    given the published repository of an earlier release: the repository
    they make keeps every package it held, byte for byte, beside this
    release's, and apt installs the earlier version by its version, then
    this one."""

    def setUp(self):
        self.use_root("trixie")
        self.scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.scratch)
        self.addCleanup(in_root, self.root, "dpkg", "--purge", "varnolt")
        published = os.path.join(self.scratch, "published")
        shutil.copytree(os.path.join(OPTIONS.signed_release, "dist", "apt"), published)
        pool = os.path.join(published, POOL)
        current = script.release_package(OPTIONS, "x86_64", "deb")
        os.makedirs(os.path.join(self.scratch, "older"))
        earlier = later_package(os.path.join(pool, current), os.path.join(self.scratch, "older"),
                                "0.9")
        self.sign(SIGNING, "apt-repository", "--output", published, earlier)
        self.published = published

    def sign(self, *command):
        """command, given the release key as --openpgp-key: it must work."""
        key = signed_release.release_key(os.path.join(OPTIONS.signed_release, "keys"))
        status, said = signed_release.run(
            [command[0], command[1], "--openpgp-key", key] + list(command[2:]),
            env=signed_release.gnupg_environment(OPTIONS.signed_release))
        self.assertEqual(status, 0, said)

    def test_every_earlier_package_is_kept_and_apt_installs_the_earlier_version(self):
        made = os.path.join(self.scratch, "made")
        for name, command in [
                ("release", [RELEASE, "--no-build", "--dist", made,
                             "--apt-repository", self.published]),
                ("signing", [SIGNING, "apt-repository", "--from", self.published, "--output",
                             os.path.join(self.scratch, "signed")])]:
            with self.subTest(name):
                self.sign(*command)
        for repository in [os.path.join(made, "apt"), os.path.join(self.scratch, "signed")]:
            with self.subTest(repository=repository):
                held = os.listdir(os.path.join(self.published, POOL))
                self.assertGreaterEqual(len(held), 5)
                self.assertEqual(sorted(os.listdir(os.path.join(repository, POOL))), sorted(held))
                for name in held:
                    with open(os.path.join(self.published, POOL, name), "rb") as a, \
                            open(os.path.join(repository, POOL, name), "rb") as b:
                        self.assertEqual(a.read(), b.read(), name)
                served = os.path.join(self.root, "srv", "varnolt-apt")
                shutil.rmtree(served)
                shutil.copytree(repository, served)
                status, said = self.apt("update")
                self.assertEqual(status, 0, said)
                self.assertNotRegex(said, r"(?m)^(W|E): ")
                status, said = self.apt("install", "varnolt=0.9")
                self.assertEqual(status, 0, said)
                self.assertEqual(self.installed_version(), "0.9")
                status, said = self.apt("install", "varnolt")
                self.assertEqual(status, 0, said)
                self.assertEqual(self.installed_version(), OPTIONS.version)
                status, said = self.apt("purge", "varnolt")
                self.assertEqual(status, 0, said)
                self.assertIsNone(self.installed_version())


def arguments(parser):
    script.add_options(parser, "roots", "signed-release")
    parser.add_argument("--dynamic-program", required=True,
                        help="a program on this machine's C library: the development build's")
    script.add_release_dirs(parser)


if __name__ == "__main__":
    script.main(OPTIONS, arguments, build="release_dir")
