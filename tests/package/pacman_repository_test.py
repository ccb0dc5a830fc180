"""The signed release's pacman packages and pacman repository, as
signed_release.py makes them with keys made for the test, checked as a user
of Arch Linux or its family meets them: Debian's pacman, in a throwaway
root of its own (--root, --dbpath) with a keyring of its own (--gpgdir) that
trusts the release key as pacman-key makes it, installs the package of each
architecture from the repository, and its program runs (under qemu, on the
processor model each is for); the next release's package, added to the
repository, upgrades it; removal leaves nothing. A changed package, a
database without its signature and a database or package signed by another
key are refused, and nothing is installed. Then release.sh extending a
published repository."""

import argparse
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
import platforms
import rpm_repository_test
from rpm_repository_test import gnupg_environment, key_of, signed
import script
import test_keys
from signed_release import run
from varnolt_texts import SESSION, transcript

OPTIONS = argparse.Namespace()
SIGNING = os.path.join(HERE, "..", "..", "packaging", "signing.sh")
RELEASE = os.path.join(HERE, "..", "..", "packaging", "release.sh")
# Where the install guide's entry for the repository says it is published.
PUBLISHED_AT = "https://kestrelvane.example/varnolt/pacman"
PROGRAM = "usr/bin/varnolt"


def guide_entry():
    """The repository's entry in pacman.conf, as the install guide's command
    writes it there."""
    with open(os.path.join(HERE, "..", "..", "INSTALL.md")) as f:
        commands = [line.strip() for line in f if "[varnolt]" in line]
    if len(commands) != 1 or " | sudo tee -a /etc/pacman.conf" not in commands[0]:
        raise AssertionError("no one command in INSTALL.md that adds the entry: %s" % commands)
    return subprocess.run(["bash", "-c", commands[0].split(" | sudo tee")[0]],
                          stdout=subprocess.PIPE, check=True).stdout.decode()


def repository(*name):
    return signed("dist", "pacman", *name)


def built_packages():
    """Every pacman package the release builds made, as their manifests name
    them, with the platform of each."""
    return {name: platform for platform, folder in OPTIONS.release_dir.items()
            for name in platforms.manifest(folder).get("pacman", [])}


def architecture_of(name):
    return name[:-len(".pkg.tar.zst")].rsplit("-", 1)[1]


def later_version_named_first():
    """A later version than this one, as pacman compares them, whose
    package's file name sorts before this one's ("+" before "-", as 1.10.0
    sorts before 1.2.0): the repository must offer it even so."""
    later = OPTIONS.version + "+1"
    assert run(["vercmp", later, OPTIONS.version])[1].strip() == "1"
    assert "varnolt-%s-" % later < "varnolt-%s-" % OPTIONS.version
    return later


def later_package(folder, version):
    """This build's x86_64 package again as the next release's would be,
    another version, made by the build's own pacman maker from its
    PKGBUILD."""
    build = OPTIONS.release_dir["x86_64"]
    with open(os.path.join(build, "PKGBUILD")) as f:
        text = f.read()
    recipe = os.path.join(folder, "PKGBUILD")
    with open(recipe, "w") as f:
        f.write(re.sub(r"(?m)^pkgver=.*$", "pkgver=" + version, text))
    subprocess.run(["cmake", "-DPKGBUILD=" + recipe, "-DOUTPUT_DIR=" + folder, "-P",
                    os.path.join(build, "make_pacman.cmake")], check=True,
                   stdout=subprocess.DEVNULL)
    made, = [name for name in os.listdir(folder) if name.endswith(".pkg.tar.zst")]
    return os.path.join(folder, made)


class Pacman:
    """Debian's pacman, with only the project's repository (a folder, as a
    file:// URL), for one architecture, installing into a root of its own
    with a keyring of its own, which trusts a key as a user's pacman-key
    does: added, and signed locally. The key is the one the user took when
    adding the repository (the signed release's, whatever the folder holds
    now), or else the one in key_file, whose fingerprint is given."""

    def __init__(self, folder, published, architecture="x86_64", key_file=None,
                 fingerprint=None):
        self.folder, self.root = folder, os.path.join(folder, "root")
        self.database = os.path.join(self.root, "var", "lib", "pacman")
        os.makedirs(self.database)
        self.keyring = os.path.join(folder, "gnupg")
        for name in ["cache", "hooks"]:
            os.makedirs(os.path.join(folder, name))
        self.config = os.path.join(folder, "pacman.conf")
        with open(self.config, "w") as f:
            f.write("[options]\nArchitecture = %s\nHookDir = %s\n\n%s"
                    % (architecture, os.path.join(folder, "hooks"),
                       guide_entry().replace(PUBLISHED_AT, "file://" + published)))
        for command in [["--init"], ["--add", key_file or repository("varnolt-signing-key.asc")],
                        ["--lsign-key", fingerprint or key_of(test_keys.RELEASE_UID)]]:
            status, said = run(["pacman-key", "--gpgdir", self.keyring, "--config", self.config]
                               + command)
            if status != 0:
                raise AssertionError("pacman-key %s: %s" % (command[0], said))
        # pacman offers to fetch a key it does not know from a key server,
        # through a dirmngr that would outlive the test: none is started.
        with open(os.path.join(self.keyring, "gpg.conf"), "a") as f:
            f.write("disable-dirmngr\n")

    def __call__(self, operation, *arguments):
        # What is asked of a transaction (-S, -U, -R): nothing, as a script.
        if operation[1] in "SUR":
            arguments = ("--noconfirm", "--noprogressbar") + arguments
        # With no network, in case: no key server is the test's.
        offline = ["unshare", "--net"] if os.geteuid() == 0 else []
        return run(offline + [
            "pacman", operation, "--root", self.root, "--dbpath", self.database,
            "--config", self.config, "--gpgdir", self.keyring,
            "--cachedir", os.path.join(self.folder, "cache"),
            "--logfile", os.path.join(self.folder, "pacman.log"), "--color", "never"]
            + list(arguments))

    def installed(self, field="Version"):
        """A field of the installed package (pacman -Qi), or None if none
        is installed."""
        status, said = self("-Qi", "varnolt")
        if status != 0:
            return None
        return re.search(r"(?m)^%s *: (.*)$" % field, said).group(1)

    def left_behind(self):
        """Every path of the root that is not pacman's own database."""
        found = []
        for parent, folders, files in os.walk(self.root):
            for name in folders + files:
                path = os.path.relpath(os.path.join(parent, name), self.root)
                if not (path + "/").startswith(("var/", "var/lib/", "var/lib/pacman/")):
                    found.append(path)
        return found


def launcher(architecture):
    """How this machine runs the program of an Arch architecture: under its
    platform's qemu, on its processor model."""
    for facts in platforms.TABLE.values():
        if architecture in (facts["arch"] or "").split(","):
            return platforms.launcher(facts)
    raise AssertionError("no platform for " + architecture)


class SignedPackages(unittest.TestCase):
    def test_each_package_is_signed_by_the_release_key_beside_it(self):
        released = sorted(built_packages())
        # The signed release holds these, and no other pacman package.
        self.assertEqual(sorted(name for name in os.listdir(signed("dist"))
                                if name.endswith(".pkg.tar.zst")), released)
        for name in released:
            with self.subTest(name):
                self.assertTrue(os.path.exists(signed("dist", name + ".sig")))
                status, said = run(["sqv", "--keyring", repository("varnolt-signing-key.asc"),
                                    signed("dist", name + ".sig"), signed("dist", name)])
                self.assertEqual(status, 0, said)
                # The unsigned package the build made is the file signed.
                with open(os.path.join(OPTIONS.release_dir[built_packages()[name]], name),
                          "rb") as a, open(signed("dist", name), "rb") as b:
                    self.assertEqual(a.read(), b.read())
                for path in [name, name + ".sig"]:
                    with open(signed("dist", path), "rb") as a, \
                            open(repository(architecture_of(name), path), "rb") as b:
                        self.assertEqual(a.read(), b.read(), path)

    def test_a_repository_for_each_architecture_with_its_signed_database(self):
        architectures = sorted({architecture_of(name) for name in built_packages()})
        self.assertEqual(sorted(name for name in os.listdir(repository())
                                if os.path.isdir(repository(name))), architectures)
        for architecture in architectures:
            with self.subTest(architecture):
                listed = sorted(os.listdir(repository(architecture)))
                packages = [name for name in built_packages()
                            if architecture_of(name) == architecture]
                self.assertEqual(listed, sorted(
                    ["varnolt.db", "varnolt.db.sig", "varnolt.files", "varnolt.files.sig"]
                    + packages + [name + ".sig" for name in packages]))
                for name in ["varnolt.db", "varnolt.files"]:
                    status, said = run(["sqv", "--keyring",
                                        repository("varnolt-signing-key.asc"),
                                        repository(architecture, name + ".sig"),
                                        repository(architecture, name)])
                    self.assertEqual(status, 0, said)


class Clients(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.scratch)

    def published(self, name):
        folder = os.path.join(self.scratch, name + "-published")
        shutil.copytree(repository(), folder)
        return folder

    def test_each_architecture_installs_and_runs(self):
        for architecture in sorted(os.listdir(repository())):
            if not os.path.isdir(repository(architecture)):
                continue
            with self.subTest(architecture):
                pacman = Pacman(os.path.join(self.scratch, architecture), repository(),
                                architecture)
                status, said = pacman("-Syu", "varnolt")
                self.assertEqual(status, 0, said)
                self.assertEqual(pacman.installed(), "%s-%s" % (OPTIONS.version,
                                                               OPTIONS.pacman_release))
                self.assertEqual(pacman.installed("Validated By"), "Signature")
                self.assertEqual(pacman.installed("Architecture"), architecture)
                self.assertEqual(pacman.installed("Depends On"), "None")
                result = subprocess.run(
                    launcher(architecture) + [os.path.join(pacman.root, PROGRAM)],
                    input=SESSION, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    timeout=120, check=False)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, transcript(SESSION), b""))

    def test_install_upgrade_to_a_later_release_and_remove_leaving_nothing(self):
        later_version = later_version_named_first()
        os.makedirs(os.path.join(self.scratch, "later"))
        later = later_package(os.path.join(self.scratch, "later"), later_version)
        published = self.published("upgrade")
        pacman = Pacman(os.path.join(self.scratch, "user"), published)
        status, said = pacman("-Syu", "varnolt")
        self.assertEqual(status, 0, said)
        status, listed = pacman("-Qlq", "varnolt")
        for path in [PROGRAM, "usr/share/man/man1/varnolt.1.gz",
                     "usr/share/applications/example.kestrelvane.varnolt.desktop",
                     "usr/share/icons/hicolor/32x32/apps/example.kestrelvane.varnolt.png",
                     "usr/share/metainfo/example.kestrelvane.varnolt.metainfo.xml"]:
            self.assertIn(os.path.join(pacman.root, path), listed.splitlines())
            self.assertTrue(os.path.isfile(os.path.join(pacman.root, path)), path)

        # The next release's package goes into the same repository, which
        # keeps every one it held, and pacman takes it.
        held = sorted(os.listdir(os.path.join(published, "x86_64")))
        status, said = run([SIGNING, "pacman-repository", "--openpgp-key",
                            key_of(test_keys.RELEASE_UID), "--output", published, later],
                           env=gnupg_environment())
        self.assertEqual(status, 0, said)
        name = os.path.basename(later)
        self.assertEqual(sorted(os.listdir(os.path.join(published, "x86_64"))),
                         sorted(held + [name, name + ".sig"]))
        status, said = pacman("-Syu")
        self.assertEqual(status, 0, said)
        self.assertEqual(pacman.installed(), "%s-%s" % (later_version, OPTIONS.pacman_release))
        result = subprocess.run([os.path.join(pacman.root, PROGRAM)], input=SESSION,
                                stdout=subprocess.PIPE, timeout=60, check=False)
        self.assertEqual((result.returncode, result.stdout), (0, transcript(SESSION)))

        status, said = pacman("-Rns", "varnolt")
        self.assertEqual(status, 0, said)
        self.assertIsNone(pacman.installed())
        self.assertEqual(pacman.left_behind(), [])

    def test_a_changed_package_a_missing_or_another_keys_signature_is_refused(self):
        def change_package(published):
            path = os.path.join(published, "x86_64",
                                script.release_package(OPTIONS, "x86_64", "pacman"))
            with open(path, "rb") as f:
                data = bytearray(f.read())
            data[-100] ^= 0x01
            with open(path, "wb") as f:
                f.write(data)

        def remove_database_signature(published):
            os.remove(os.path.join(published, "x86_64", "varnolt.db.sig"))

        def sign_database_with_another_key(published):
            subprocess.run([SIGNING, "pacman-repository", "--openpgp-key",
                            key_of(test_keys.OTHER_UID), "--output", published],
                           env=gnupg_environment(), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def sign_package_with_another_key(published):
            # The database, signed by the release key, made anew with the
            # package's signature by another.
            path = os.path.join(published, "x86_64",
                                script.release_package(OPTIONS, "x86_64", "pacman"))
            package = os.path.join(self.scratch, os.path.basename(path))
            os.replace(path, package)
            os.remove(path + ".sig")
            for command in [["gpg", "--batch", "--local-user", key_of(test_keys.OTHER_UID),
                             "--detach-sign", "--output", package + ".sig", package],
                            [SIGNING, "pacman-repository", "--openpgp-key",
                             key_of(test_keys.RELEASE_UID), "--output", published, package]]:
                subprocess.run(command, env=gnupg_environment(), check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # Each change, and what pacman says of it.
        for change, refusal in [
                (change_package, "invalid or corrupted package (PGP signature)"),
                (remove_database_signature, "failed retrieving file 'varnolt.db.sig'"),
                (sign_database_with_another_key, "invalid or corrupted database (PGP signature)"),
                (sign_package_with_another_key, "required key missing from keyring")]:
            with self.subTest(change.__name__):
                published = self.published(change.__name__)
                change(published)
                pacman = Pacman(os.path.join(self.scratch, change.__name__), published)
                status, said = pacman("-Syu", "varnolt")
                self.assertNotEqual(status, 0, said)
                self.assertIn(refusal, said)
                self.assertIsNone(pacman.installed())
                self.assertFalse(os.path.exists(os.path.join(pacman.root, PROGRAM)))


class ExtendingARepository(unittest.TestCase):
    """release.sh --pacman-repository: the published packages are kept as
    they are, the same package again is taken, pacman installs the earlier
    version from the repository made and upgrades to this one; and another
    package of the same file name is refused with no release made."""

    def release(self, published, target):
        return run([RELEASE, "--no-build", "--dist", target, "--openpgp-key",
                    key_of(test_keys.RELEASE_UID), "--pacman-repository", published],
                   env=gnupg_environment())

    def test_kept_taken_again_or_refused(self):
        with tempfile.TemporaryDirectory() as scratch:
            published = os.path.join(scratch, "published")
            shutil.copytree(repository(), published)
            os.makedirs(os.path.join(scratch, "older"))
            older = later_package(os.path.join(scratch, "older"), "0.9")
            status, said = run([SIGNING, "pacman-repository", "--openpgp-key",
                                key_of(test_keys.RELEASE_UID), "--output", published, older],
                               env=gnupg_environment())
            self.assertEqual(status, 0, said)
            status, said = self.release(published, os.path.join(scratch, "again"))
            self.assertEqual(status, 0, said)
            extended = os.path.join(scratch, "again", "pacman")
            for architecture in os.listdir(published):
                if not os.path.isdir(os.path.join(published, architecture)):
                    continue
                for name in os.listdir(os.path.join(published, architecture)):
                    if name.startswith("varnolt-"):
                        with open(os.path.join(published, architecture, name), "rb") as a, \
                                open(os.path.join(extended, architecture, name), "rb") as b:
                            self.assertEqual(a.read(), b.read(), name)
            pacman = Pacman(os.path.join(scratch, "user"), extended)
            status, said = pacman("-Syu", "varnolt")
            self.assertEqual(status, 0, said)
            self.assertEqual(pacman.installed(), "%s-%s" % (OPTIONS.version,
                                                           OPTIONS.pacman_release))
            status, said = pacman("-U", os.path.join(
                extended, "x86_64", os.path.basename(older)))
            self.assertEqual(status, 0, said)
            self.assertEqual(pacman.installed(), "0.9-%s" % OPTIONS.pacman_release)
            status, said = pacman("-Syu")
            self.assertEqual(status, 0, said)
            self.assertEqual(pacman.installed(), "%s-%s" % (OPTIONS.version,
                                                           OPTIONS.pacman_release))

            # Another package of the same file name as one of this release's.
            changed = os.path.join(scratch, "changed")
            os.makedirs(changed)
            build = OPTIONS.release_dir["x86_64"]
            with open(os.path.join(build, "PKGBUILD")) as f:
                text = f.read()
            with open(os.path.join(changed, "PKGBUILD"), "w") as f:
                f.write(re.sub(r"(?m)^pkgdesc=.*$", "pkgdesc='Another program altogether'",
                               text))
            subprocess.run(["cmake", "-DPKGBUILD=" + os.path.join(changed, "PKGBUILD"),
                            "-DOUTPUT_DIR=" + changed, "-P",
                            os.path.join(build, "make_pacman.cmake")], check=True,
                           stdout=subprocess.DEVNULL)
            name, = [n for n in os.listdir(changed) if n.endswith(".pkg.tar.zst")]
            os.replace(os.path.join(changed, name), os.path.join(published, "x86_64", name))
            target = os.path.join(scratch, "refused")
            status, said = self.release(published, target)
            self.assertEqual(status, 1, said)
            self.assertIn("the repository already holds another %s" % name, said)
            self.assertFalse(os.path.exists(target))


def arguments(parser):
    script.add_options(parser, "signed-release")
    parser.add_argument("--pacman-release", required=True, help="the pacman packages' pkgrel")
    script.add_release_dirs(parser)


if __name__ == "__main__":
    script.main(OPTIONS, arguments, rpm_repository_test.OPTIONS, build="release_dir")
