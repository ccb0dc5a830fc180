"""The signed release's RPM packages and RPM repository, as signed_release.py
makes them with keys made for the test, checked as a Fedora, RHEL or
openSUSE user meets them: each package's signature with rpm, the
repository's with gpg and sqv, and the repository used for real by dnf and
by zypper, each installing into an empty root of its own (dnf --installroot,
zypper --root), running the installed program, upgrading to a later
version added to the repository, and removing it. A changed package,
changed metadata or a repository signed by another key is refused, and
nothing is installed. Then release.sh extending a published repository."""

import argparse
import configparser
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
import script
import signed_release
import test_keys
from signed_release import run
import platforms
from varnolt_texts import SESSION, transcript

OPTIONS = argparse.Namespace()
SIGNING = os.path.join(HERE, "..", "..", "packaging", "signing.sh")
RELEASE = os.path.join(HERE, "..", "..", "packaging", "release.sh")


def signed(*name):
    return os.path.join(OPTIONS.signed_release, *name)


def repository(*name):
    return signed("dist", "rpm", *name)


def gnupg_environment():
    return signed_release.gnupg_environment(OPTIONS.signed_release)


def key_of(uid):
    return test_keys.fingerprint(signed("keys", "gnupg"), uid)


def built_rpms():
    """Every RPM package the release builds made, as their manifests name
    them, with the folder of each."""
    return {name: folder for folder in OPTIONS.release_dir.values()
            for name in platforms.manifest(folder).get("rpm", [])}


def released_rpms():
    """The release's RPM packages, as the release builds' manifests name
    them."""
    return sorted(built_rpms())


def header_digest(path):
    return run(["rpm", "-qp", "--nosignature", "--qf", "%{SHA256HEADER}", path])[1]


def later_rpm(folder, version=None, summary=None):
    """This build's x86_64 package again, as another version (what the next
    release's would be) or with another summary, made by the build's own
    RPM maker from its spec."""
    build = OPTIONS.release_dir["x86_64"]
    spec = os.path.join(folder, "varnolt.spec")
    with open(os.path.join(build, "varnolt.spec")) as f:
        text = f.read()
    if version is not None:
        text = re.sub(r"(?m)^Version:(\s*)\S+$", r"Version:\g<1>" + version, text)
    if summary is not None:
        text = re.sub(r"(?m)^Summary:(\s*).*$", r"Summary:\g<1>" + summary, text)
    with open(spec, "w") as f:
        f.write(text)
    subprocess.run(["cmake", "-DSPEC=" + spec, "-DOUTPUT_DIR=" + folder, "-P",
                    os.path.join(build, "make_rpm.cmake")], check=True,
                   stdout=subprocess.DEVNULL)
    made, = [name for name in os.listdir(folder) if name.endswith(".rpm")]
    return os.path.join(folder, made)


def check_metadata_signature(test, published):
    """repomd.xml.asc of the repository folder published verifies, by gpg
    and by sqv, with only the signed release's key known."""
    metadata = [os.path.join(published, "repodata", name) for name in ["repomd.xml.asc",
                                                                        "repomd.xml"]]
    for command in [["gpg", "--homedir", "{home}", "--batch", "--verify"] + metadata,
                    ["sqv", "--keyring", repository("RPM-GPG-KEY-varnolt")] + metadata]:
        with test.subTest(command[0]), tempfile.TemporaryDirectory() as home:
            os.chmod(home, 0o700)
            subprocess.run(["gpg", "--homedir", home, "--batch", "--import",
                            repository("RPM-GPG-KEY-varnolt")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            status, said = run([part.format(home=home) for part in command])
            test.assertEqual(status, 0, said)


class SignedPackages(unittest.TestCase):
    def test_each_package_is_signed_by_the_release_key_alone(self):
        # The signed release holds these, and no other RPM package.
        self.assertEqual(sorted(name for name in os.listdir(signed("dist"))
                                if name.endswith(".rpm")), released_rpms())
        with tempfile.TemporaryDirectory() as database:
            for name in released_rpms():
                with self.subTest(name):
                    # Before the key is known, the signature cannot be trusted.
                    status, said = run(["rpm", "--dbpath", database, "--checksig", signed(
                        "dist", name)])
                    self.assertNotEqual(status, 0, said)
            subprocess.run(["rpm", "--dbpath", database, "--import",
                            repository("RPM-GPG-KEY-varnolt")], check=True)
            for name in released_rpms():
                with self.subTest(name):
                    status, said = run(["rpm", "--dbpath", database, "--checksig", "-v",
                                        signed("dist", name)])
                    self.assertEqual(status, 0, said)
                    # RSA, which rpm on RHEL 8 and older reads (not EdDSA).
                    self.assertRegex(said, r"Header V4 RSA/SHA(256|384|512) Signature, "
                                     r"key ID %s: OK" % key_of(test_keys.RELEASE_UID)[-8:].lower())
                    # The repository holds the same file.
                    with open(signed("dist", name), "rb") as a, \
                            open(repository("packages", name), "rb") as b:
                        self.assertEqual(a.read(), b.read())

    @classmethod
    def setUpClass(cls):
        # rpmlint checks a signature against rpm's database of keys: one of
        # the test's own, named in the macros of a home of the test's own.
        cls.home = tempfile.mkdtemp()
        database = os.path.join(cls.home, "rpmdb")
        with open(os.path.join(cls.home, ".rpmmacros"), "w") as f:
            f.write("%%_dbpath %s\n" % database)
        subprocess.run(["rpm", "--dbpath", database, "--import",
                        repository("RPM-GPG-KEY-varnolt")], check=True)
        cls.rpm_knowing_the_key = dict(os.environ, HOME=cls.home)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home)

    def test_signing_changes_no_content_and_leaves_rpmlint_nothing_to_say(self):
        for name in released_rpms():
            with self.subTest(name):
                # What a rebuild gives, unsigned, is what was signed: the
                # header, with the digests of every file, is the same.
                built = os.path.join(built_rpms()[name], name)
                self.assertEqual(header_digest(signed("dist", name)), header_digest(built))
                result = run(["rpmlint", "--config", os.path.join(
                    HERE, "..", "..", "packaging", "rpm", "rpmlint.toml"), signed("dist", name)],
                    env=self.rpm_knowing_the_key)
                self.assertEqual(re.findall(r"(?m)^varnolt\.\S+: [EW]: .*$", result[1]), [],
                                 result[1])

    def test_the_repository_signature_and_entry(self):
        check_metadata_signature(self, repository())
        entry = configparser.ConfigParser()
        entry.read(repository("varnolt.repo"))
        fields = entry["varnolt"]
        self.assertEqual((fields["enabled"], fields["gpgcheck"], fields["repo_gpgcheck"],
                          fields["pkg_gpgcheck"]), ("1", "1", "1", "1"))
        self.assertEqual(fields["baseurl"], "https://kestrelvane.example/varnolt/rpm")
        self.assertEqual(fields["gpgkey"], fields["baseurl"] + "/RPM-GPG-KEY-varnolt")


class ReleaseKey(unittest.TestCase):
    """The release key as RELEASING.md makes it, RSA 4096, which the tests'
    own is too, and a key rpm on RHEL 8 cannot verify (ed25519) refused for
    the RPM packages, before anything is built or signed."""

    def test_releasing_makes_the_key_the_tests_sign_with(self):
        with open(os.path.join(HERE, "..", "..", "RELEASING.md")) as f:
            commands = re.findall(r"gpg --quick-generate-key .* (\S+) sign \S+$", f.read(),
                                  re.MULTILINE)
        self.assertEqual(commands, [test_keys.RELEASE_ALGORITHM])
        listing = run(["gpg", "--batch", "--with-colons", "--show-keys",
                       repository("RPM-GPG-KEY-varnolt")])[1]
        # The public key's size and algorithm (1, RSA).
        self.assertEqual([line.split(":")[2:4] for line in listing.splitlines()
                          if line.startswith("pub:")], [["4096", "1"]])

    def test_an_ed25519_key_is_refused_for_the_rpm_packages(self):
        other = key_of(test_keys.OTHER_UID)
        refusal = "the OpenPGP key %s cannot sign RPM packages for RHEL 8 and older" % other
        with tempfile.TemporaryDirectory() as scratch:
            for options in [["--openpgp-key", other],
                            ["--openpgp-key", key_of(test_keys.RELEASE_UID),
                             "--openpgp-next-key", other]]:
                with self.subTest(options[-2]):
                    target = os.path.join(scratch, "refused")
                    status, said = run([RELEASE, "--no-build", "--dist", target] + options,
                                       env=gnupg_environment())
                    self.assertEqual(status, 1, said)
                    self.assertIn(refusal, said)
                    self.assertFalse(os.path.exists(target))
            copy = os.path.join(scratch, "copy.rpm")
            shutil.copy(signed("dist", released_rpms()[0]), copy)
            status, said = run([SIGNING, "rpm-repository", "--openpgp-key", other,
                                "--output", os.path.join(scratch, "repository"), copy],
                               env=gnupg_environment())
            self.assertEqual(status, 1, said)
            self.assertIn(refusal, said)


class Client:
    """dnf or zypper, with only the project's repository (a copy of the
    published folder, as a file:// URL, or served at url), installing into a
    root of its own, trusting the key in the file key if given.
    The key is the one the user took when adding the repository: the
    published release's, whatever the folder holds now."""

    def __init__(self, name, folder, published, url=None, key=None):
        trusted = key
        self.name, self.root = name, os.path.join(folder, "root")
        os.makedirs(self.root)
        self.repos = os.path.join(folder, "repos")
        os.makedirs(self.repos)
        key = os.path.join(folder, "RPM-GPG-KEY-varnolt")
        shutil.copy(trusted or repository("RPM-GPG-KEY-varnolt"), key)
        with open(os.path.join(published, "varnolt.repo")) as f:
            entry = f.read().replace("https://kestrelvane.example/varnolt/rpm/RPM-GPG-KEY-varnolt",
                                     "file://" + key)
        entry = entry.replace("https://kestrelvane.example/varnolt/rpm",
                              url or "file://" + published)
        self.entry = os.path.join(self.repos, "varnolt.repo")
        with open(self.entry, "w") as f:
            f.write(entry)
        if name == "zypper":
            # zypper, asked nothing, refuses a key it has not been given.
            subprocess.run(["rpm", "--root", self.root, "--initdb"], check=True)
            subprocess.run(["rpm", "--root", self.root, "--import", key], check=True)
            self("addrepo", self.entry)

    def __call__(self, *arguments, later=None):
        if self.name == "dnf":
            command = ["dnf", "-y", "--installroot", self.root, "--releasever", "1",
                       "--setopt", "reposdir=" + self.repos, "--setopt",
                       "install_weak_deps=False",
                       # A repository that fails (a bad signature) fails
                       # the command, rather than being passed over.
                       "--setopt", "skip_if_unavailable=False"]
        else:
            command = ["zypper", "--root", self.root, "--non-interactive"]
        if later:
            command = ["faketime", "-f", later] + command
        return run(command + list(arguments))

    def install(self, version=None):
        """The latest varnolt, or the one of version."""
        if version is None:
            return self("install", "varnolt")
        return self("install", ("varnolt-%s" if self.name == "dnf" else "varnolt=%s") % version)

    def upgrade(self):
        """An upgrade as a user makes it some hours after a release, with no
        refresh asked for: the repository's entry has each client look for
        the new metadata by itself."""
        return self("upgrade" if self.name == "dnf" else "update", later="+3h")

    def remove(self):
        status, said = self("remove", "varnolt")
        # Debian's zypper (1.14.42), once it has removed the only package of
        # a root, cannot cache the emptied database afterwards (rpmdb2solv,
        # status 8); the removal itself is done, as the test then checks.
        if (self.name == "zypper" and status == 8
                and "Failed to cache rpm database" in said and "Removing varnolt" in said):
            status = 0
        return status, said

    def installed_version(self):
        status, said = run(["rpm", "--root", self.root, "-q", "--qf", "%{VERSION}", "varnolt"])
        return said if status == 0 else None


class Clients(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.scratch)
        self.published = os.path.join(self.scratch, "published")
        shutil.copytree(repository(), self.published)

    def client(self, name, folder, published=None):
        return Client(name, os.path.join(self.scratch, folder), published or self.published)

    def test_install_run_upgrade_to_a_later_release_and_remove(self):
        later_version = OPTIONS.version + ".1"
        os.makedirs(os.path.join(self.scratch, "later"))
        later = later_rpm(os.path.join(self.scratch, "later"), version=later_version)
        for name in ["dnf", "zypper"]:
            with self.subTest(name):
                published = os.path.join(self.scratch, name + "-published")
                shutil.copytree(repository(), published)
                client = self.client(name, name, published)
                status, said = client.install()
                self.assertEqual(status, 0, said)
                self.assertEqual(client.installed_version(), OPTIONS.version)
                program = os.path.join(client.root, "usr", "bin", "varnolt")
                result = subprocess.run([program], input=SESSION, stdout=subprocess.PIPE,
                                        timeout=60, check=False)
                self.assertEqual((result.returncode, result.stdout), (0, transcript(SESSION)))
                for path in ["usr/share/man/man1/varnolt.1.gz",
                             "usr/share/applications/example.kestrelvane.varnolt.desktop"]:
                    self.assertTrue(os.path.exists(os.path.join(client.root, path)), path)

                # The next release's package goes into the same repository,
                # which keeps every one it held, and the client takes it.
                held = sorted(os.listdir(os.path.join(published, "packages")))
                status, said = run([SIGNING, "rpm-repository", "--openpgp-key",
                                    key_of(test_keys.RELEASE_UID), "--output", published, later],
                                   env=gnupg_environment())
                self.assertEqual(status, 0, said)
                self.assertEqual(sorted(os.listdir(os.path.join(published, "packages"))),
                                 sorted(held + [os.path.basename(later)]))
                status, said = client.upgrade()
                self.assertEqual(status, 0, said)
                self.assertEqual(client.installed_version(), later_version)
                status, said = client.remove()
                self.assertEqual(status, 0, said)
                self.assertIsNone(client.installed_version())
                self.assertFalse(os.path.exists(program))

    def test_a_changed_package_changed_metadata_or_another_key_is_refused(self):
        def change_package(published):
            path = os.path.join(published, "packages",
                                script.release_package(OPTIONS, "x86_64", "rpm"))
            with open(path, "rb") as f:
                data = bytearray(f.read())
            data[-100] ^= 0x01
            with open(path, "wb") as f:
                f.write(data)

        def change_metadata(published):
            path = os.path.join(published, "repodata", "repomd.xml")
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text.replace("<revision>", "<revision>1", 1))

        def sign_with_another_key(published):
            subprocess.run([SIGNING, "rpm-repository", "--openpgp-key",
                            key_of(test_keys.OTHER_UID), "--output", published],
                           env=gnupg_environment(), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        for change in [change_package, change_metadata, sign_with_another_key]:
            for name in ["dnf", "zypper"]:
                with self.subTest(change=change.__name__, client=name):
                    folder = "%s-%s" % (name, change.__name__)
                    published = os.path.join(self.scratch, folder + "-published")
                    shutil.copytree(repository(), published)
                    change(published)
                    client = self.client(name, folder, published)
                    status, said = client.install()
                    self.assertNotEqual(status, 0, said)
                    self.assertIsNone(client.installed_version())
                    self.assertFalse(os.path.exists(os.path.join(client.root, "usr", "bin",
                                                                 "varnolt")))


class ExtendingARepository(unittest.TestCase):
    """release.sh --rpm-repository: the published packages are kept as they
    are, the same package again is taken, the repository made verifies and
    dnf and zypper install from it, the earlier version by its version and
    then this one; and another with the same name, version, release and
    architecture is refused with no release made."""

    def release(self, published, target):
        return run([RELEASE, "--no-build", "--dist", target, "--openpgp-key",
                    key_of(test_keys.RELEASE_UID), "--rpm-repository", published],
                   env=gnupg_environment())

    def test_kept_taken_again_or_refused(self):
        with tempfile.TemporaryDirectory() as scratch:
            published = os.path.join(scratch, "published")
            shutil.copytree(repository(), published)
            os.makedirs(os.path.join(scratch, "older"))
            older = later_rpm(os.path.join(scratch, "older"), version="0.9")
            old = os.path.join(published, "packages", os.path.basename(older))
            # An earlier release's package, signed as its release signed it.
            status, said = run([SIGNING, "rpm-repository", "--openpgp-key",
                                key_of(test_keys.RELEASE_UID), "--output", published, older],
                               env=gnupg_environment())
            self.assertEqual(status, 0, said)
            with open(old, "rb") as f:
                old_bytes = f.read()
            status, said = self.release(published, os.path.join(scratch, "again"))
            self.assertEqual(status, 0, said)
            packages = os.path.join(scratch, "again", "rpm", "packages")
            self.assertEqual(sorted(os.listdir(packages)), sorted(os.listdir(
                os.path.join(published, "packages"))))
            with open(os.path.join(packages, os.path.basename(old)), "rb") as f:
                self.assertEqual(f.read(), old_bytes)
            for name in released_rpms():
                with open(os.path.join(packages, name), "rb") as a, \
                        open(repository("packages", name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)
            # The earlier release's repository alone, which this release
            # extends with packages it has not seen: the metadata made
            # anew, and signed anew.
            earlier = os.path.join(scratch, "earlier")
            status, said = run([SIGNING, "rpm-repository", "--openpgp-key",
                                key_of(test_keys.RELEASE_UID), "--output", earlier,
                                "--repo-file", repository("varnolt.repo"), old],
                               env=gnupg_environment())
            self.assertEqual(status, 0, said)
            status, said = self.release(earlier, os.path.join(scratch, "extended"))
            self.assertEqual(status, 0, said)
            extended = os.path.join(scratch, "extended", "rpm")
            self.assertEqual(sorted(os.listdir(os.path.join(extended, "packages"))),
                             sorted(released_rpms() + [os.path.basename(old)]))
            for folder in [os.path.join(scratch, "again", "rpm"), extended]:
                check_metadata_signature(self, folder)
            for client_name in ["dnf", "zypper"]:
                with self.subTest(client_name):
                    client = Client(client_name, os.path.join(scratch, client_name), extended)
                    status, said = client.install("0.9")
                    self.assertEqual(status, 0, said)
                    self.assertEqual(client.installed_version(), "0.9")
                    status, said = client.upgrade()
                    self.assertEqual(status, 0, said)
                    self.assertEqual(client.installed_version(), OPTIONS.version)

            # Another package of the same name, version, release and
            # architecture as one of this release's.
            other = os.path.join(scratch, "other")
            os.makedirs(other)
            changed = later_rpm(other, summary="Another program altogether")
            name = os.path.basename(changed)
            os.replace(changed, os.path.join(published, "packages", name))
            target = os.path.join(scratch, "refused")
            status, said = self.release(published, target)
            self.assertEqual(status, 1, said)
            self.assertIn("the repository already holds another %s" % name, said)
            self.assertFalse(os.path.exists(target))


def arguments(parser):
    script.add_options(parser, "signed-release")
    script.add_release_dirs(parser)


if __name__ == "__main__":
    script.main(OPTIONS, arguments, build="release_dir")
