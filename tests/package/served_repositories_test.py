"""The signed release's apt and RPM repositories as a user meets them: over
HTTP, from a static web server the test starts on 127.0.0.1, serving a
folder into which the next release is published while clients read it.

- apt in the Debian 13 root debian_roots.py made, dnf and zypper each in an
  empty root of its own, install the release over HTTP, and upgrade to the
  next one once it is published;
- every index the Release and repomd.xml name is served by its digest,
  and still is once the next release has replaced them;
- while the next releases are published into the served folders (by
  signing.sh, which adds to a repository in place), loops of apt-get
  update in that root, dnf makecache in its root, and of reading the
  Release, the repomd.xml and every index they name, each bounded in count
  and time, never fail: the apt repository publishes its indexes by hash and
  its Release files last, the RPM repository its repomd.xml last, and each
  keeps the indexes the Release or repomd.xml before named;
- a repository extended into a folder of its own from a published one, by
  release.sh (--apt-repository, --rpm-repository) and by signing.sh
  (--from), holds every index the published Release and repomd.xml named,
  each with the size and digest they give, beside its own.
"""

import argparse
import functools
import hashlib
import http.server
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import xml.etree.ElementTree as ElementTree

import script
import other_debian_releases_test
import rpm_repository_test
import signed_release
from debian_roots import scratch_root
from signing_test import later_package
from varnolt_texts import SESSION, transcript

HERE = os.path.dirname(os.path.abspath(__file__))
OPTIONS = argparse.Namespace()
SIGNING = os.path.join(HERE, "..", "..", "packaging", "signing.sh")
RELEASE = os.path.join(HERE, "..", "..", "packaging", "release.sh")
SOURCES = "/etc/apt/varnolt.sources.d"
# The update loops' bounds: each stops after this many rounds or seconds,
# whichever comes first, or else two rounds after the publishing has ended.
LOOP_ROUNDS = {"apt-get update": 200, "dnf makecache": 200, "index reads": 5000}
LOOP_SECONDS = 240
# How many releases are published, one after another, while it runs.
RELEASES_PUBLISHED = 8


def packages_as(folder, version):
    """The signed release's amd64 Debian package and this build's x86_64
    RPM package again as version, made in folder."""
    os.makedirs(os.path.join(folder, "rpm"))
    pool = os.path.join(OPTIONS.signed_release, "dist", "apt", "pool", "main", "v", "varnolt")
    current = script.release_package(OPTIONS, "x86_64", "deb")
    deb = later_package(os.path.join(pool, current), folder, version)
    return deb, rpm_repository_test.later_rpm(os.path.join(folder, "rpm"), version=version)


class Handler(http.server.SimpleHTTPRequestHandler):
    """Serves files as they are, never "not modified", noting each path
    asked for in asked."""

    def __init__(self, *arguments, asked, **options):
        self.asked = asked
        super().__init__(*arguments, **options)

    def log_message(self, *_):
        pass

    def send_head(self):
        self.asked.append(self.path)
        # Releases published within a second of each other have the same
        # modification time to the second: the whole file, always.
        del self.headers["If-Modified-Since"]
        return super().send_head()


def serve(folder):
    """A static web server of folder on 127.0.0.1, on a port the system
    picks, its URL, and the list of paths it was asked for."""
    asked = []
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=folder, asked=asked))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d" % server.server_address[1], asked


def signing(*arguments):
    """signing.sh with the signed release's key: its status and what it said."""
    key = signed_release.release_key(os.path.join(OPTIONS.signed_release, "keys"))
    return signed_release.run([SIGNING, arguments[0], "--openpgp-key", key] + list(arguments[1:]),
                              env=signed_release.gnupg_environment(OPTIONS.signed_release))


class AptInRoot:
    """apt in the Debian 13 root, with the served apt repository its only
    source."""

    def __init__(self, test, url):
        self.root = scratch_root(test, OPTIONS.roots, "trixie")
        sources = os.path.join(self.root, SOURCES.lstrip("/"))
        os.makedirs(sources)
        test.addCleanup(shutil.rmtree, sources)
        keyring = os.path.join(self.root, "etc", "apt", "keyrings", "varnolt-test.gpg")
        os.makedirs(os.path.dirname(keyring), exist_ok=True)
        shutil.copy(os.path.join(OPTIONS.signed_release, "dist", "apt",
                                 "varnolt-archive-keyring.gpg"), keyring)
        test.addCleanup(os.remove, keyring)
        with open(os.path.join(sources, "varnolt.sources"), "w") as f:
            f.write("Types: deb\nURIs: %s/apt\nSuites: stable\nComponents: main\n"
                    "Signed-By: /etc/apt/keyrings/varnolt-test.gpg\n" % url)
        test.addCleanup(self.purge)

    def __call__(self, *arguments):
        status, written, errors = other_debian_releases_test.in_root(
            self.root, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-q", "-y",
            "-o", "Dir::Etc::SourceList=/dev/null", "-o", "Dir::Etc::SourceParts=" + SOURCES,
            *arguments)
        return status, written.decode(errors="replace") + errors

    def purge(self):
        other_debian_releases_test.in_root(self.root, "dpkg", "--purge", "varnolt")

    def installed_version(self):
        status, said, _ = other_debian_releases_test.in_root(
            self.root, "dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", "varnolt")
        state, _, version = said.decode().partition(" ")
        return version if status == 0 and state == "installed" else None


class ServedRepositories(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.scratch)
        self.served = os.path.join(self.scratch, "served")
        for name in ["apt", "rpm"]:
            shutil.copytree(os.path.join(OPTIONS.signed_release, "dist", name),
                            os.path.join(self.served, name))
        server, self.url, self.asked = serve(self.served)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.apt = AptInRoot(self, self.url)
        self.clients = {name: rpm_repository_test.Client(
            name, os.path.join(self.scratch, name), os.path.join(self.served, "rpm"),
            url=self.url + "/rpm") for name in ["dnf", "zypper"]}
        self.next_packages = os.path.join(self.scratch, "next")
        os.makedirs(self.next_packages)

    def next_release(self, number):
        """The packages of the number-th release after this one: the amd64
        Debian package and the x86_64 RPM package, as another version."""
        version = "%s.%d" % (OPTIONS.version, number)
        return (version,) + packages_as(os.path.join(self.next_packages, str(number)), version)

    def publish(self, deb, rpm):
        """The release of deb and rpm published into the served folders, as
        signing.sh adds packages to a repository in place."""
        for arguments in [("apt-repository", "--output", os.path.join(self.served, "apt"), deb),
                          ("rpm-repository", "--output", os.path.join(self.served, "rpm"), rpm)]:
            status, said = signing(*arguments)
            self.assertEqual(status, 0, said)

    def test_apt_dnf_and_zypper_install_and_upgrade_over_http(self):
        status, said = self.apt("update")
        self.assertEqual(status, 0, said)
        self.assertNotRegex(said, r"(?m)^(W|E): ")
        # apt takes the indexes by their digests, as the Release offers.
        self.assertTrue([path for path in self.asked if "/by-hash/SHA256/" in path], self.asked)
        status, said = self.apt("install", "varnolt")
        self.assertEqual(status, 0, said)
        self.assertEqual(self.apt.installed_version(), OPTIONS.version)
        status, written, errors = other_debian_releases_test.in_root(
            self.apt.root, "/usr/bin/varnolt", session=SESSION)
        self.assertEqual((status, written, errors), (0, transcript(SESSION), ""))
        for name, client in self.clients.items():
            with self.subTest(name):
                status, said = client.install()
                self.assertEqual(status, 0, said)
                self.assertEqual(client.installed_version(), OPTIONS.version)

        version, deb, rpm = self.next_release(1)
        self.publish(deb, rpm)
        del self.asked[:]
        status, said = self.apt("update")
        self.assertEqual(status, 0, said)
        self.assertTrue([path for path in self.asked if "/by-hash/SHA256/" in path], self.asked)
        status, said = self.apt("upgrade")
        self.assertEqual(status, 0, said)
        self.assertEqual(self.apt.installed_version(), version)
        for name, client in self.clients.items():
            with self.subTest(name):
                status, said = client.upgrade()
                self.assertEqual(status, 0, said)
                self.assertEqual(client.installed_version(), version)

    def fetch(self, path):
        with urllib.request.urlopen(self.url + path, timeout=60) as answer:
            return answer.read()

    def served_digest(self, path):
        """The SHA-256 digest of what the server serves at path, or the
        HTTP status it answers with instead."""
        try:
            return hashlib.sha256(self.fetch(path)).hexdigest()
        except urllib.error.HTTPError as refusal:
            return "HTTP %d" % refusal.code

    def named(self):
        """Every index file the served Release and repomd.xml name, as its
        path on the server and its SHA-256 digest: apt's by digest."""
        release = self.fetch("/apt/dists/stable/Release").decode()
        section = release.split("\nSHA256:\n", 1)[1]
        apt = [("/apt/dists/stable/%s/by-hash/SHA256/%s" % (os.path.dirname(path), digest),
                digest) for digest, _, path in re.findall(r"(?m)^ ([0-9a-f]{64}) +(\d+) (\S+)$",
                                                          section)]
        repomd = ElementTree.fromstring(self.fetch("/rpm/repodata/repomd.xml"))
        namespace = {"repo": "http://linux.duke.edu/metadata/repo"}
        rpm = [("/rpm/" + data.find("repo:location", namespace).get("href"),
                data.find("repo:checksum", namespace).text)
               for data in repomd.findall("repo:data", namespace)]
        self.assertGreaterEqual(len(apt), 8)
        self.assertGreaterEqual(len(rpm), 3)
        return apt + rpm

    def read_indexes(self):
        """What a client does, at the speed of a loop: the Release and
        repomd.xml read, then every index they name: 0 if each is served
        with its digest, else 1 and what was not."""
        try:
            wrong = [(path, digest, self.served_digest(path)) for path, digest in self.named()]
        except (AssertionError, urllib.error.HTTPError, IndexError) as failure:
            return 1, str(failure)
        wrong = [entry for entry in wrong if entry[1] != entry[2]]
        return (1 if wrong else 0), "\n".join("%s: %s, not %s" % entry for entry in wrong)

    def test_what_the_earlier_indexes_named_is_served_after_the_next_release(self):
        # A client that read the Release or repomd.xml a moment before the
        # next release replaced it asks for these next.
        earlier = self.named()
        for number in [1, 2]:
            _, deb, rpm = self.next_release(number)
            self.publish(deb, rpm)
            later = self.named()
            self.assertNotEqual(later, earlier)
            for path, digest in earlier + later:
                with self.subTest(release=number, path=path):
                    self.assertEqual(self.served_digest(path), digest)
            earlier = later

    def test_updates_never_fail_while_releases_are_published(self):
        releases = [self.next_release(number) for number in range(1, RELEASES_PUBLISHED + 1)]
        dnf = self.clients["dnf"]
        updates = {"apt-get update": lambda: self.apt("update"),
                   "dnf makecache": lambda: dnf("makecache", "--refresh"),
                   "index reads": self.read_indexes}
        for name, update in updates.items():
            status, said = update()
            self.assertEqual(status, 0, "%s: %s" % (name, said))
        published = threading.Event()
        failures = []
        counts = dict.fromkeys(updates, 0)
        deadline = time.monotonic() + LOOP_SECONDS

        def reader(name):
            # Each client updates over and over, as fast as it can, until two
            # rounds after the last release is in: those read it.
            rounds_after = 0
            while counts[name] < LOOP_ROUNDS[name] and time.monotonic() < deadline:
                status, said = updates[name]()
                counts[name] += 1
                if status != 0 or re.search(r"(?m)^(W|E): ", said):
                    failures.append("%s (round %d): %s" % (name, counts[name], said))
                rounds_after += published.is_set()
                if rounds_after > 2:
                    break

        readers = [threading.Thread(target=reader, args=(name,)) for name in updates]
        for thread in readers:
            thread.start()
        try:
            for _, deb, rpm in releases:
                self.publish(deb, rpm)
        finally:
            published.set()
            for thread in readers:
                thread.join()
        print("update loop: %s, while %d releases were published; %d failed" % (
            ", ".join("%d %s" % (count, name) for name, count in counts.items()),
            RELEASES_PUBLISHED, len(failures)))
        self.assertEqual(failures, [])
        # And the last release is what they read.
        status, said = self.apt("install", "varnolt")
        self.assertEqual(status, 0, said)
        self.assertEqual(self.apt.installed_version(), releases[-1][0])


def apt_indexes(repository):
    """Every index the Release of the apt repository folder names: its
    path under the suite, size and SHA-256 digest."""
    with open(os.path.join(repository, "dists", "stable", "Release")) as f:
        section = f.read().split("\nSHA256:\n", 1)[1]
    return [(path, int(size), digest) for digest, size, path in
            re.findall(r"(?m)^ ([0-9a-f]{64}) +(\d+) (\S+)$", section)]


def rpm_metadata(repository):
    """Every metadata file the repomd.xml of the RPM repository folder
    names: its path in the repository, size and SHA-256 digest."""
    namespace = {"repo": "http://linux.duke.edu/metadata/repo"}
    repomd = ElementTree.parse(os.path.join(repository, "repodata", "repomd.xml"))
    named = []
    for data in repomd.getroot().findall("repo:data", namespace):
        checksum = data.find("repo:checksum", namespace)
        assert checksum.get("type") == "sha256", checksum.get("type")
        named.append((data.find("repo:location", namespace).get("href"),
                      int(data.findtext("repo:size", namespaces=namespace)), checksum.text))
    return named


def size_and_digest(path):
    """The size and SHA-256 digest of the file at path (None: no file)."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    return len(data), hashlib.sha256(data).hexdigest()


class KeptIndexes(unittest.TestCase):
    """A repository extended from a published one into a folder of its own,
    as a release extends the last release's copies: the published one holds
    an earlier version's packages, the extended one this release's too."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.scratch)
        # The published repositories, of an earlier version alone.
        self.published = os.path.join(self.scratch, "published")
        deb, rpm = packages_as(os.path.join(self.scratch, "earlier"), "0.9")
        for arguments in [
                ("apt-repository", "--output", os.path.join(self.published, "apt"), deb),
                ("rpm-repository", "--output", os.path.join(self.published, "rpm"),
                 "--repo-file", os.path.join(OPTIONS.signed_release, "dist", "rpm",
                                             "varnolt.repo"), rpm)]:
            status, said = signing(*arguments)
            self.assertEqual(status, 0, said)
        self.earlier = {"apt": apt_indexes(os.path.join(self.published, "apt")),
                        "rpm": rpm_metadata(os.path.join(self.published, "rpm"))}

    def check(self, extended):
        """Each index the published Release and repomd.xml named, and each
        the extended ones name, is in extended with the size and digest
        named: an apt index by its digest, and in place where the extended
        Release names it."""
        apt = os.path.join(extended, "apt")
        later = {"apt": apt_indexes(apt), "rpm": rpm_metadata(os.path.join(extended, "rpm"))}
        for kind in later:
            # The release changed the indexes: the earlier ones are kept
            # beside, not instead.
            self.assertNotEqual(sorted(later[kind]), sorted(self.earlier[kind]), kind)
            self.assertGreaterEqual(len(self.earlier[kind]), 2, kind)
        suite = os.path.join(apt, "dists", "stable")
        for which in ["earlier", "later"]:
            named = self.earlier if which == "earlier" else later
            for path, size, digest in named["apt"]:
                places = [os.path.join(suite, os.path.dirname(path), "by-hash", "SHA256", digest)]
                if which == "later":
                    places.append(os.path.join(suite, path))
                for place in places:
                    with self.subTest(which=which, index=os.path.relpath(place, extended)):
                        self.assertEqual(size_and_digest(place), (size, digest))
            for path, size, digest in named["rpm"]:
                with self.subTest(which=which, metadata=path):
                    self.assertEqual(size_and_digest(os.path.join(extended, "rpm", path)),
                                     (size, digest))

    def test_release_sh_keeps_every_index_the_published_repositories_named(self):
        extended = os.path.join(self.scratch, "dist")
        key = signed_release.release_key(os.path.join(OPTIONS.signed_release, "keys"))
        status, said = signed_release.run(
            [RELEASE, "--no-build", "--dist", extended, "--openpgp-key", key,
             "--apt-repository", os.path.join(self.published, "apt"),
             "--rpm-repository", os.path.join(self.published, "rpm")],
            env=signed_release.gnupg_environment(OPTIONS.signed_release))
        self.assertEqual(status, 0, said)
        self.check(extended)

    def test_signing_sh_from_keeps_every_index_the_published_repositories_named(self):
        extended = os.path.join(self.scratch, "extended")
        deb, rpm = packages_as(os.path.join(self.scratch, "next"), OPTIONS.version + ".1")
        for arguments in [
                ("apt-repository", "--output", os.path.join(extended, "apt"),
                 "--from", os.path.join(self.published, "apt"), deb),
                ("rpm-repository", "--output", os.path.join(extended, "rpm"),
                 "--from", os.path.join(self.published, "rpm"),
                 "--repo-file", os.path.join(self.published, "rpm", "varnolt.repo"), rpm)]:
            status, said = signing(*arguments)
            self.assertEqual(status, 0, said)
        self.check(extended)


def arguments(parser):
    script.add_options(parser, "roots", "signed-release")
    script.add_release_dirs(parser)


if __name__ == "__main__":
    script.main(OPTIONS, arguments, other_debian_releases_test.OPTIONS, rpm_repository_test.OPTIONS,
                build="release_dir")
