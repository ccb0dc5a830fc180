"""A change of release key, as release.sh makes it with keys made for the
test (test_keys.py): the signed release, signed by the release key alone,
then a release during the changeover (--openpgp-key the old key,
--openpgp-next-key the new), then one after it (--openpgp-key the new key
alone), each extending the repositories of the one before. Two users of
each kind follow it: one who trusts only the old key and one who trusts
only the new.

- During the changeover, SHA256SUMS, the apt repository's Release and the
  RPM repository's repomd.xml are signed by both keys: gpg (and sqv, for a
  detached signature) verifies each with either key alone, every published
  key file holds both public keys and no secret part, every RPM package,
  in the release and in its repository, is one file with one signature,
  the old key's; apt in the Debian 13 root updates and fetches the
  package with either keyring alone, dnf refreshes the RPM repository
  trusting either key alone, and zypper (which checks one signature, the
  old key's) trusting the old key; the pacman repository is signed by the
  old key alone (pacman refuses a file signed by a key it does not know,
  even beside one it does), from which pacman trusting the old key
  installs, and one trusting only the new key does not.
- After it, only the new key signs, and the key files hold it alone: the
  user who moved over updates, the one who trusts only the old key is
  refused.
"""

import argparse
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import script
import other_debian_releases_test
import pacman_repository_test
import rpm_repository_test
import signed_release
from debian_roots import scratch_root
import test_keys
from signed_release import run

HERE = os.path.dirname(os.path.abspath(__file__))
OPTIONS = argparse.Namespace()
RELEASE = os.path.join(HERE, "..", "..", "packaging", "release.sh")
SERVED = "srv/varnolt-changeover"
KEYS = {"old": test_keys.RELEASE_UID, "new": test_keys.NEXT_UID}


def fingerprint(which):
    return test_keys.fingerprint(os.path.join(OPTIONS.signed_release, "keys", "gnupg"),
                                 KEYS[which])


def export(which, path, *options):
    with open(path, "wb") as f:
        subprocess.run(["gpg", "--batch", "--export", *options, fingerprint(which)],
                       stdout=f, check=True,
                       env=signed_release.gnupg_environment(OPTIONS.signed_release))


def verified(signature, signed, knowing):
    """What gpg says, in its status lines, of signature (of the file
    signed, or clear-signed), knowing the keys knowing alone."""
    with tempfile.TemporaryDirectory() as home:
        os.chmod(home, 0o700)
        for which in knowing:
            export(which, os.path.join(home, which + ".gpg"))
            subprocess.run(["gpg", "--homedir", home, "--batch", "--import",
                            os.path.join(home, which + ".gpg")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return run(["gpg", "--homedir", home, "--batch", "--status-fd", "1", "--verify",
                    signature] + ([signed] if signed else []))[1]


def good_signers(said):
    return sorted(re.findall(r"(?m)^\[GNUPG:\] VALIDSIG (\S+) ", said))


def signers(signature, signed=None):
    """The fingerprints of the keys that made the good signatures in
    signature (of the file signed, or clear-signed), as gpg verifies them
    knowing both keys."""
    return good_signers(verified(signature, signed, KEYS))


def verifies_with(which, signature, signed=None):
    """Whether gpg, knowing the one key which alone, finds a good signature
    by it in signature (of the file signed, or clear-signed) and no bad
    one, as apt's and dnf's checks take a signature of several: and what
    it said."""
    said = verified(signature, signed, [which])
    return good_signers(said) == [fingerprint(which)] and "[GNUPG:] BADSIG" not in said, said


def rpm_signatures(path, which):
    """The signatures rpm finds on the package at path, each as rpm -K
    says it, knowing the one key which alone."""
    with tempfile.TemporaryDirectory() as database:
        key = os.path.join(database, which + ".asc")
        export(which, key, "--armor")
        subprocess.run(["rpm", "--dbpath", database, "--import", key], check=True)
        _, said = run(["rpm", "--dbpath", database, "--checksig", "-v", path])
    return re.findall(r"(?m)^\s*(.* Signature, key ID \w+: \w+)$", said)


class AptUser:
    """apt in the Debian 13 root with the served repository as its only
    source, signed-by a keyring of one key alone; lists and downloads of
    its own."""

    def __init__(self, test, root, which):
        self.root = root
        self.state = os.path.join("var", "lib", "varnolt-changeover", which)
        test.addCleanup(shutil.rmtree, os.path.join(root, "var", "lib", "varnolt-changeover"),
                        ignore_errors=True)
        for folder in ["sources", "lists/partial", "archives/partial"]:
            os.makedirs(os.path.join(root, self.state, folder))
        keyring = os.path.join(self.state, "keyring.gpg")
        export(which, os.path.join(root, keyring))
        with open(os.path.join(root, self.state, "sources", "varnolt.sources"), "w") as f:
            f.write("Types: deb\nURIs: file:/%s\nSuites: stable\nComponents: main\n"
                    "Signed-By: /%s\n" % (SERVED, keyring))

    def __call__(self, *arguments):
        state = "/" + self.state
        status, written, errors = other_debian_releases_test.in_root(
            self.root, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-q", "-y",
            "-o", "Dir::Etc::SourceList=/dev/null",
            "-o", "Dir::Etc::SourceParts=%s/sources" % state,
            "-o", "Dir::State::Lists=%s/lists" % state,
            "-o", "Dir::Cache::Archives=%s/archives" % state,
            "-o", "Dir::Cache::pkgcache=", "-o", "Dir::Cache::srcpkgcache=", *arguments)
        return status, written.decode(errors="replace") + errors


class KeyChangeover(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.scratch)
        self.root = scratch_root(self, OPTIONS.roots, "trixie")
        self.addCleanup(shutil.rmtree, os.path.join(self.root, SERVED), ignore_errors=True)
        self.apt = {which: AptUser(self, self.root, which) for which in KEYS}
        self.dnf = {}
        for which in KEYS:
            key = os.path.join(self.scratch, which + ".asc")
            export(which, key, "--armor")
            self.dnf[which] = (os.path.join(self.scratch, "dnf-" + which), key)

    def release(self, name, earlier, *keys):
        """release.sh into scratch/name with keys, extending the
        repositories of the release in earlier; the apt repository is then
        served to the apt users."""
        dist = os.path.join(self.scratch, name)
        status, said = run([RELEASE, "--no-build", "--dist", dist, *keys,
                            "--apt-repository", os.path.join(earlier, "apt"),
                            "--rpm-repository", os.path.join(earlier, "rpm"),
                            "--pacman-repository", os.path.join(earlier, "pacman")],
                           env=signed_release.gnupg_environment(OPTIONS.signed_release))
        self.assertEqual(status, 0, said)
        shutil.rmtree(os.path.join(self.root, SERVED), ignore_errors=True)
        shutil.copytree(os.path.join(dist, "apt"), os.path.join(self.root, SERVED))
        return dist

    def apt_update(self, which):
        """The user's apt updating and fetching the package: its status
        and what it said."""
        status, said = self.apt[which]("update")
        if status == 0 and not re.search(r"(?m)^(W|E): ", said):
            status, said = self.apt[which]("install", "--download-only", "--reinstall",
                                           "varnolt")
        return status, said

    def rpm_refresh(self, client_name, which, dist):
        """dnf or zypper, in a new root trusting one key alone, reading the
        RPM repository of dist afresh: its status and what it said."""
        folder, key = self.dnf[which]
        folder += "-" + client_name
        shutil.rmtree(folder, ignore_errors=True)
        client = rpm_repository_test.Client(client_name, folder, os.path.join(dist, "rpm"),
                                            key=key)
        if client_name == "dnf":
            return client("makecache", "--refresh")
        return client("refresh", "--force")

    def pacman_refresh(self, which, dist, *also):
        """pacman, in a new root trusting one key alone, reading the pacman
        repository of dist afresh (with also, doing that too): its status
        and what it said."""
        folder = os.path.join(self.scratch, "pacman-%s-%s" % (which, os.path.basename(dist)))
        shutil.rmtree(folder, ignore_errors=True)
        pacman = pacman_repository_test.Pacman(folder, os.path.join(dist, "pacman"),
                                               key_file=self.dnf[which][1],
                                               fingerprint=fingerprint(which))
        return pacman("-Syu", *also)

    def sqv(self, which, signature, signed):
        keyring = os.path.join(self.scratch, which + ".gpg")
        export(which, keyring)
        return run(["sqv", "--keyring", keyring, signature, signed])

    def test_users_of_either_key_update_through_the_changeover_then_only_the_new_key_signs(self):
        both = sorted(fingerprint(which) for which in KEYS)
        during = self.release("during", os.path.join(OPTIONS.signed_release, "dist"),
                              "--openpgp-key", fingerprint("old"),
                              "--openpgp-next-key", fingerprint("new"))
        signatures = [(os.path.join(during, "SHA256SUMS.asc"), os.path.join(during, "SHA256SUMS")),
                      (os.path.join(during, "apt", "dists", "stable", "InRelease"), None),
                      (os.path.join(during, "apt", "dists", "stable", "Release.gpg"),
                       os.path.join(during, "apt", "dists", "stable", "Release")),
                      (os.path.join(during, "rpm", "repodata", "repomd.xml.asc"),
                       os.path.join(during, "rpm", "repodata", "repomd.xml"))]
        for signature, signed in signatures:
            with self.subTest(during=os.path.basename(signature)):
                self.assertEqual(signers(signature, signed), both)
                for which in KEYS:
                    good, said = verifies_with(which, signature, signed)
                    self.assertTrue(good, "%s key alone: %s" % (which, said))
                    if signed is not None:
                        status, said = self.sqv(which, signature, signed)
                        self.assertEqual(status, 0, "%s key alone: %s" % (which, said))
        for name in signed_release.PUBLISHED_KEYS:
            with self.subTest(during=name):
                self.assertEqual(signed_release.key_file(os.path.join(during, name)), (both, []))
        # rpm carries one signature: the old key's, which every user has,
        # on the same file wherever it is downloaded.
        old_key_id = fingerprint("old")[-8:].lower()
        released = rpm_repository_test.released_rpms()
        served = sorted(os.listdir(os.path.join(during, "rpm", "packages")))
        self.assertGreaterEqual(len(released), 1)
        for path in [os.path.join(during, name) for name in released] + [
                os.path.join(during, "rpm", "packages", name) for name in served]:
            with self.subTest(during=os.path.relpath(path, during)):
                self.assertEqual([said.split(", key ID ")[1] for said in
                                  rpm_signatures(path, "old")], [old_key_id + ": OK"])
        for name in released:
            with self.subTest(during="the same " + name):
                with open(os.path.join(during, name), "rb") as a, \
                        open(os.path.join(during, "rpm", "packages", name), "rb") as b:
                    self.assertEqual(a.read(), b.read())
        for which in KEYS:
            with self.subTest(during="users", trusting=which):
                status, said = self.apt_update(which)
                self.assertEqual(status, 0, said)
                self.assertNotRegex(said, r"(?m)^(W|E): ")
                # zypper checks one signature of several, the old key's,
                # which all its users have: one trusting only the new key
                # waits for the changeover's end (the README says so).
                for client_name in ["dnf"] + ["zypper"] * (which == "old"):
                    status, said = self.rpm_refresh(client_name, which, during)
                    self.assertEqual(status, 0, "%s: %s" % (client_name, said))
                # pacman trusting the old key installs; one trusting only
                # the new waits for the changeover's end.
                status, said = self.pacman_refresh(which, during, "varnolt")
                self.assertEqual(status == 0, which == "old", "pacman: " + said)
        with self.subTest(during="pacman database"):
            self.assertEqual(signers(os.path.join(during, "pacman", "x86_64", "varnolt.db.sig"),
                                     os.path.join(during, "pacman", "x86_64", "varnolt.db")),
                             [fingerprint("old")])

        after = self.release("after", during, "--openpgp-key", fingerprint("new"))
        for signature, signed in signatures:
            signature = signature.replace(during, after)
            signed = signed and signed.replace(during, after)
            with self.subTest(after=os.path.basename(signature)):
                self.assertEqual(signers(signature, signed), [fingerprint("new")])
        for name in signed_release.PUBLISHED_KEYS:
            with self.subTest(after=name):
                self.assertEqual(signed_release.key_file(os.path.join(after, name)),
                                 ([fingerprint("new")], []))
        with self.subTest(after="users"):
            status, said = self.apt_update("new")
            self.assertEqual(status, 0, said)
            self.assertNotRegex(said, r"(?m)^(W|E): ")
            for client_name in ["dnf", "zypper"]:
                status, said = self.rpm_refresh(client_name, "new", after)
                self.assertEqual(status, 0, "%s: %s" % (client_name, said))
            status, said = self.pacman_refresh("new", after)
            self.assertEqual(status, 0, "pacman: " + said)
            status, said = self.pacman_refresh("old", after)
            self.assertNotEqual(status, 0, "pacman: " + said)
            # The user who never moved over is refused (apt keeps the
            # indexes it had, and says why), naming the key it lacks.
            status, said = self.apt["old"]("update")
            self.assertRegex(said, r"(?m)^(W|E): ")
            self.assertIn(fingerprint("new"), said)
            for client_name in ["dnf", "zypper"]:
                status, said = self.rpm_refresh(client_name, "old", after)
                self.assertNotEqual(status, 0, "%s: %s" % (client_name, said))


def arguments(parser):
    script.add_options(parser, "roots", "signed-release")
    script.add_release_dirs(parser)


if __name__ == "__main__":
    script.main(OPTIONS, arguments, other_debian_releases_test.OPTIONS, rpm_repository_test.OPTIONS,
                pacman_repository_test.OPTIONS)
