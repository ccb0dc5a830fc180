"""The signed release, as signed_release.py makes it with keys made for the
test, checked as a user checks it: SHA256SUMS.asc with gpg and with sqv,
the Authenticode signatures with osslsigncode, the signed program under
wine, and the apt repository with apt itself, installing for real in a
Debian root of the test's own. Then
release.sh given each key, password, certificate or option that will not
do: its one line, its status, and the release folder as it was."""

import argparse
import calendar
import filecmp
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
import platforms
import script
import signed_release
from debian_roots import scratch_root
import test_keys
from signed_release import run
import under_test
from package_test import not_readable_by_all
from varnolt_texts import SESSION, transcript

OPTIONS = argparse.Namespace()
RELEASE = os.path.join(HERE, "..", "..", "packaging", "release.sh")
SIGNING = os.path.join(HERE, "..", "..", "packaging", "signing.sh")


def keys(*name):
    return os.path.join(OPTIONS.signed_release, "keys", *name)


def dist(*name):
    return os.path.join(OPTIONS.signed_release, "dist", *name)


def windows_made():
    """What the Windows release build made, as its manifest names it."""
    return platforms.manifest(OPTIONS.windows_release_dir)


def debs():
    """The release's Debian packages, as the release builds' manifests name
    them, by the Debian architecture of each build's platform."""
    found = {}
    for folder in OPTIONS.release_dir.values():
        made = platforms.manifest(folder)
        for name in made.get("deb", []):
            found[platforms.TABLE[made["platform"][0]]["debian"]] = name
    return found


def gnupg_environment():
    return signed_release.gnupg_environment(OPTIONS.signed_release)


def changed_copy(path, folder, at=None):
    """A copy of path in folder with one byte changed (by default in its
    middle)."""
    copy = os.path.join(folder, os.path.basename(path))
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = len(data) // 2 if at is None else at
    data[at] ^= 0x01
    with open(copy, "wb") as f:
        f.write(data)
    return copy


class Checksums(unittest.TestCase):
    """SHA256SUMS, signed with the release key, whose public half comes
    beside it."""

    def verify(self, signature, sums):
        """gpg's and sqv's word, with only the published key known."""
        with tempfile.TemporaryDirectory() as home:
            os.chmod(home, 0o700)
            subprocess.run(["gpg", "--homedir", home, "--batch", "--import",
                            dist("varnolt-signing-key.asc")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            by_gpg, said = run(["gpg", "--homedir", home, "--batch", "--status-fd", "1",
                                "--verify", signature, sums])
        by_sqv, _ = run(["sqv", "--keyring", dist("varnolt-signing-key.asc"), signature, sums])
        return by_gpg, by_sqv, said

    def test_signature_verifies_and_the_checksums_check(self):
        by_gpg, by_sqv, said = self.verify(dist("SHA256SUMS.asc"), dist("SHA256SUMS"))
        self.assertEqual((by_gpg, by_sqv), (0, 0), said)
        fingerprint = test_keys.fingerprint(keys("gnupg"), test_keys.RELEASE_UID)
        self.assertRegex(said, r"VALIDSIG %s " % fingerprint)
        self.assertEqual(run(["sha256sum", "--check", "--strict", "SHA256SUMS"],
                             cwd=dist())[0], 0)
        # Every file of the release is listed, but the signature itself.
        with open(dist("SHA256SUMS")) as f:
            listed = sorted(line.split("  ", 1)[1].rstrip("\n") for line in f)
        self.assertEqual(listed, sorted(set(os.listdir(dist()))
                                        - {"SHA256SUMS", "SHA256SUMS.asc", "apt", "rpm",
                                           "pacman", "scoop", "winget"}))

    def test_every_file_and_folder_is_readable_by_all(self):
        # Its apt and RPM repositories too, which are published as they are.
        for folder, _, _ in SIGNED.values():
            with self.subTest(folder):
                self.assertEqual(not_readable_by_all(os.path.join(OPTIONS.signed_release,
                                                                  folder)), [])

    def test_every_published_key_file_holds_the_release_key_and_no_secret_part(self):
        # gpg and sqv take a secret key for a keyring too: only gpg's
        # listing of the file's records tells.
        fingerprint = test_keys.fingerprint(keys("gnupg"), test_keys.RELEASE_UID)
        for name in signed_release.PUBLISHED_KEYS:
            with self.subTest(name):
                self.assertEqual(signed_release.key_file(dist(name)), ([fingerprint], []))

    def test_a_changed_byte_or_another_keys_signature_fails(self):
        with tempfile.TemporaryDirectory() as scratch:
            changed = changed_copy(dist("SHA256SUMS"), scratch, at=0)
            other = os.path.join(scratch, "other.asc")
            subprocess.run(["gpg", "--batch", "--local-user",
                            test_keys.fingerprint(keys("gnupg"), test_keys.OTHER_UID),
                            "--armor", "--detach-sign", "--output", other, dist("SHA256SUMS")],
                           env=gnupg_environment(), check=True, stderr=subprocess.DEVNULL)
            for name, signature, sums in [("changed_byte", dist("SHA256SUMS.asc"), changed),
                                          ("other_key", other, dist("SHA256SUMS"))]:
                with self.subTest(name):
                    by_gpg, by_sqv, said = self.verify(signature, sums)
                    self.assertNotEqual(by_gpg, 0, said)
                    self.assertNotEqual(by_sqv, 0)


def gmt(epoch):
    """A time as osslsigncode prints it."""
    return time.strftime("%b %e %H:%M:%S %Y GMT", time.gmtime(epoch))


def certificate_start(name):
    said = subprocess.run(["openssl", "x509", "-in", keys(name), "-noout", "-startdate"],
                          stdout=subprocess.PIPE, check=True).stdout.decode()
    return calendar.timegm(time.strptime(said.strip().split("=", 1)[1], "%b %d %H:%M:%S %Y GMT"))


# Each signed release signed_release.py makes: its folder, the certificate
# it was signed with, and whether its signatures carry a time stamp.
SIGNED = {
    "token_rsa": ("dist", "token-rsa.crt", True),
    "token_ecdsa": ("dist-ecdsa", "token-ecdsa.crt", False),
    "pkcs12": ("dist-pkcs12", "signer.crt", True),
    "pkcs12_file": ("dist-pkcs12-file", "signer.crt", False),
}


def release_files(folder):
    """Every file of the release in folder, by its path there."""
    return sorted(os.path.relpath(os.path.join(parent, name), folder)
                  for parent, _, names in os.walk(folder) for name in names)


class Authenticode(unittest.TestCase):
    """The program in the zip, the installer, and the program the installer
    installs, of each signed release: each signed with SHA-256, the
    program's name and address, and a signing time that is the release
    timestamp, or the certificate's start where that is later; and time
    stamped where the release was."""

    def verify(self, path):
        return run(["osslsigncode", "verify", "-CAfile", keys("ca.crt"),
                    "-TSA-CAfile", keys("ca.crt"), "-in", path])

    def signed_files(self, scratch, folder="dist"):
        made = windows_made()
        zip_name, msi_name, program = made["zip"][0], made["msi"][0], made["program"][0]
        release = os.path.join(OPTIONS.signed_release, folder)
        unpacked = os.path.join(scratch, folder)
        with zipfile.ZipFile(os.path.join(release, zip_name)) as archive:
            archive.extractall(os.path.join(unpacked, "zip"))
        subprocess.run(["msiextract", "-C", os.path.join(unpacked, "msi"),
                        os.path.join(release, msi_name)], check=True, stdout=subprocess.DEVNULL)
        return {"zip": os.path.join(unpacked, "zip", program),
                "installer": os.path.join(release, msi_name),
                "installed": os.path.join(unpacked, "msi", "Program Files", "VARNOLT", program)}

    def test_every_signature_verifies_and_says_what_it_should(self):
        with tempfile.TemporaryDirectory() as scratch:
            for kind, (folder, certificate, stamped) in SIGNED.items():
                start = certificate_start(certificate)
                if kind.startswith("token"):
                    # A renewed certificate: it starts after the commit.
                    self.assertGreater(start, OPTIONS.epoch)
                signing_time = gmt(max(start, OPTIONS.epoch))
                files = self.signed_files(scratch, folder)
                for name, path in files.items():
                    with self.subTest(kind=kind, file=name):
                        status, said = self.verify(path)
                        self.assertEqual(status, 0, said)
                        self.assertRegex(said, r"Message digest algorithm\s*: SHA256")
                        self.assertIn("Text description: VARNOLT", said)
                        self.assertIn("URL description: https://kestrelvane.example/varnolt",
                                      said)
                        self.assertIn("Signing time: %s" % signing_time, said)
                        self.assertIn("Subject: /CN=%s" % self.subject(certificate), said)
                        self.assertEqual("Timestamp Server Signature verification: ok" in said,
                                         stamped, said)
                with open(files["zip"], "rb") as zipped, open(files["installed"], "rb") as inst:
                    self.assertEqual(zipped.read(), inst.read())

    @staticmethod
    def subject(certificate):
        said = subprocess.run(["openssl", "x509", "-in", keys(certificate), "-noout",
                               "-subject", "-nameopt", "multiline"],
                              stdout=subprocess.PIPE, check=True).stdout.decode()
        return re.search(r"commonName\s*=\s*(.*)", said).group(1).strip()

    def test_a_changed_byte_fails(self):
        with tempfile.TemporaryDirectory() as scratch:
            files = self.signed_files(scratch)
            for name in ["zip", "installer"]:
                with self.subTest(name):
                    status, said = self.verify(changed_copy(files[name], scratch, at=1024))
                    self.assertNotEqual(status, 0, said)

    def test_published_signatures_attached_to_the_unsigned_build_give_the_signed_files(self):
        # The reproducibility check does this for the first release, on the
        # second build; here for the others, on this build. ECDSA
        # signatures differ every time they are made, so the published
        # ones are the only way to the same bytes.
        for kind in ["token_ecdsa", "pkcs12"]:
            folder = SIGNED[kind][0]
            with self.subTest(kind), tempfile.TemporaryDirectory() as scratch:
                attached = os.path.join(scratch, "attached")
                status, said = run([RELEASE, "--no-build", "--dist", attached,
                                    "--attach-signatures",
                                    os.path.join(OPTIONS.signed_release, folder),
                                    "--authenticode-ca", keys("ca.crt")])
                self.assertEqual(status, 0, said)
                # The whole release the same, file for file: the Windows
                # packages the Windows build's manifest names, their
                # signatures, and what is made from them.
                published = os.path.join(OPTIONS.signed_release, folder)
                files = release_files(attached)
                self.assertEqual(files, release_files(published))
                for name in [windows_made()["zip"][0], windows_made()["msi"][0]]:
                    self.assertIn(name, files)
                for name in files:
                    self.assertTrue(filecmp.cmp(os.path.join(attached, name),
                                                os.path.join(published, name), shallow=False),
                                    name)

    def test_the_signed_program_gives_the_exact_transcript_under_wine(self):
        target = under_test.platform("windows", under_test.built_program(
            OPTIONS.windows_release_dir, OPTIONS.signed_release))
        result = subprocess.run(target.command, input=target.typed(SESSION),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=120, check=False)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, target.written(transcript(SESSION)))


def token_tool(*arguments):
    return run(["pkcs11-tool", "--module", test_keys.TOKEN_MODULE, "--token-label",
                test_keys.TOKEN_LABEL] + list(arguments),
               env=test_keys.token_environment(keys()))


class Token(unittest.TestCase):
    """The keys on the token, and the PIN that reaches them."""

    def test_the_keys_were_made_on_the_token_and_never_leave_it(self):
        status, said = token_tool("--login", "--pin", test_keys.TOKEN_PIN, "--list-objects",
                                  "--type", "privkey")
        self.assertEqual(status, 0, said)
        keys_listed = re.findall(r"(?ms)^Private Key Object; (\w+).*?label:\s*(\S+).*?"
                                 r"Access:\s*([^\n]*)", said)
        self.assertEqual(sorted((label, kind) for kind, label, _ in keys_listed),
                         [(test_keys.TOKEN_ECDSA, "EC"), (test_keys.TOKEN_RSA, "RSA")])
        for _, label, access in keys_listed:
            with self.subTest(label):
                self.assertIn("never extractable", access)
                self.assertIn("always sensitive", access)
                self.assertIn("local", access)


class Apt:
    """apt in root, a Debian 12 root of the test's own, with one source
    alone: a repository folder in the root, as a file: URI signed-by its
    keyring; its lists and downloads in a folder of their own there."""

    def __init__(self, root, folder, repository, keyring):
        self.root = root

        def inside(path):
            return "/" + os.path.relpath(path, root)

        parts = os.path.join(folder, "sources.list.d")
        for path in [parts, os.path.join(folder, "lists", "partial"),
                     os.path.join(folder, "archives", "partial")]:
            os.makedirs(path)
        with open(os.path.join(parts, "varnolt.sources"), "w") as f:
            f.write("Types: deb\nURIs: file:%s\nSuites: stable\nComponents: main\n"
                    "Signed-By: %s\n" % (inside(repository), inside(keyring)))
        self.options = [
            "-o", "Dir::Etc::SourceList=/dev/null", "-o", "Dir::Etc::SourceParts=" + inside(parts),
            "-o", "Dir::State::Lists=" + inside(os.path.join(folder, "lists")),
            "-o", "Dir::Cache::Archives=" + inside(os.path.join(folder, "archives")),
            "-o", "Dir::Cache::pkgcache=", "-o", "Dir::Cache::srcpkgcache=",
            "-o", "APT::Sandbox::User=root"]

    def __call__(self, *arguments):
        return run(["chroot", self.root, "apt-get", "-q", "-y"] + self.options
                   + list(arguments), env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def installed_version(root):
    """The version of the package installed in root, read from the Status
    and Version fields of its dpkg database (None: not installed)."""
    with open(os.path.join(root, "var", "lib", "dpkg", "status")) as f:
        for entry in f.read().split("\n\n"):
            fields = dict(re.findall(r"(?m)^([\w-]+): (.*)$", entry))
            if fields.get("Package") == "varnolt":
                return fields["Version"] if fields["Status"].split()[-1] == "installed" else None
    return None


def later_package(deb, folder, version):
    """deb again as version: what the next release's package would be."""
    tree = os.path.join(folder, "tree")
    subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control) as f:
        text = re.sub(r"(?m)^Version: .*$", "Version: " + version, f.read())
    with open(control, "w") as f:
        f.write(text)
    architecture = re.search(r"(?m)^Architecture: (\S+)$", text).group(1)
    later = os.path.join(folder, "varnolt_%s_%s.deb" % (version, architecture))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, later], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.rmtree(tree)
    return later


class AptRepository(unittest.TestCase):
    def setUp(self):
        # A root of this machine's Debian release, made for the run: this
        # machine's own packages stay as they are.
        self.root = scratch_root(self, OPTIONS.roots, "bookworm")
        self.scratch = tempfile.mkdtemp(dir=os.path.join(self.root, "srv"))
        self.repository = os.path.join(self.scratch, "repository")
        shutil.copytree(dist("apt"), self.repository)

    def apt(self, name, repository=None):
        return Apt(self.root, os.path.join(self.scratch, name), repository or self.repository,
                   os.path.join(self.repository, "varnolt-archive-keyring.gpg"))

    def installed_version(self):
        return installed_version(self.root)

    def test_it_serves_every_architecture_the_release_has_a_package_for(self):
        released = sorted(debs())
        self.assertGreaterEqual(len(released), 4)
        suite = os.path.join(self.repository, "dists", "stable")
        with open(os.path.join(suite, "Release")) as f:
            listed = re.search(r"(?m)^Architectures: (.*)$", f.read()).group(1).split()
        self.assertEqual(sorted(listed), released)
        for architecture in released:
            with open(os.path.join(suite, "main", "binary-" + architecture, "Packages")) as f:
                self.assertIn("Architecture: %s\n" % architecture, f.read())

    def test_install_run_upgrade_to_a_later_release_and_remove(self):
        apt = self.apt("apt")
        status, said = apt("update")
        self.assertEqual(status, 0, said)
        self.assertNotRegex(said, r"(?m)^(W|E): ", said)
        status, said = apt("install", "varnolt")
        self.assertEqual(status, 0, said)
        self.assertEqual(self.installed_version(), OPTIONS.version)
        # Found where a user's shell finds it.
        result = subprocess.run(["chroot", self.root, "sh", "-c", "varnolt"], input=SESSION,
                                stdout=subprocess.PIPE, timeout=60, check=False)
        self.assertEqual((result.returncode, result.stdout), (0, transcript(SESSION)))

        # The next release's package goes into the same repository, which
        # keeps the first one, and apt takes it.
        later_version = OPTIONS.version + "+next"
        architecture = run(["dpkg", "--print-architecture"])[1].strip()
        deb = os.path.join(self.repository, "pool", "main", "v", "varnolt", debs()[architecture])
        later = later_package(deb, self.scratch, later_version)
        held = len(os.listdir(os.path.dirname(deb)))
        status, said = run([SIGNING, "apt-repository", "--openpgp-key",
                            test_keys.fingerprint(keys("gnupg"), test_keys.RELEASE_UID),
                            "--output", self.repository, later], env=gnupg_environment())
        self.assertEqual(status, 0, said)
        self.assertEqual(len(os.listdir(os.path.dirname(deb))), held + 1)
        self.assertEqual(apt("update")[0], 0)
        status, said = apt("upgrade")
        self.assertEqual(status, 0, said)
        self.assertEqual(self.installed_version(), later_version)
        status, said = apt("remove", "varnolt")
        self.assertEqual(status, 0, said)
        self.assertIsNone(self.installed_version())
        self.assertFalse(os.path.exists(os.path.join(self.root, "usr", "bin", "varnolt")))

    def test_a_changed_index_or_another_keys_signature_is_refused(self):
        suite = os.path.join("dists", "stable")

        def change_packages(repository):
            packages = os.path.join(repository, suite, "main", "binary-amd64", "Packages")
            with open(packages) as f:
                text = f.read()
            originals = {}
            for name in [packages, packages + ".gz"]:
                with open(name, "rb") as f:
                    originals[f.read()] = name
                os.remove(name)
            with open(packages, "w") as f:
                f.write(text.replace("Maintainer: Kestrelvane", "Maintainer: Mallory"))
            subprocess.run(["gzip", "-9", "-n", "-k", packages], check=True)
            # The copies apt fetches by hash are changed the same way.
            by_hash = os.path.join(os.path.dirname(packages), "by-hash", "SHA256")
            for name in os.listdir(by_hash):
                with open(os.path.join(by_hash, name), "rb") as f:
                    changed = originals.get(f.read())
                if changed is not None:
                    shutil.copy(changed, os.path.join(by_hash, name))

        def change_release(repository):
            for name in ["Release", "InRelease"]:
                path = os.path.join(repository, suite, name)
                with open(path) as f:
                    text = f.read()
                with open(path, "w") as f:
                    f.write(text.replace("Suite: stable", "Suite: stable\nValid-Until: never", 1))

        def sign_with_another_key(repository):
            subprocess.run([SIGNING, "apt-repository", "--openpgp-key",
                            test_keys.fingerprint(keys("gnupg"), test_keys.OTHER_UID),
                            "--output", repository], env=gnupg_environment(), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        for name, change in [("packages", change_packages), ("release", change_release),
                             ("other_key", sign_with_another_key)]:
            with self.subTest(name):
                repository = os.path.join(self.scratch, name)
                shutil.copytree(self.repository, repository)
                change(repository)
                apt = self.apt("apt-" + name, repository)
                status, said = apt("update")
                self.assertNotEqual(status, 0, said)
                status, said = apt("install", "varnolt")
                self.assertNotEqual(status, 0, said)
                self.assertIsNone(self.installed_version())


SOURCE_DIR = os.path.join(HERE, "..", "..")
# Every secret a release of the test is given.
SECRETS = [test_keys.TOKEN_PIN.encode(), test_keys.PASSWORD.encode()]


def files_holding_a_secret(folder, since=0.0, leave_out=()):
    """Each file under folder, changed at since or later, that holds a PIN
    or password of SECRETS; the folders leave_out and git's are not looked
    into."""
    found = []
    for parent, folders, files in os.walk(folder):
        folders[:] = [name for name in folders if name != ".git"
                      and os.path.realpath(os.path.join(parent, name)) not in leave_out]
        for name in files:
            path = os.path.join(parent, name)
            try:
                if not os.path.isfile(path) or os.lstat(path).st_mtime < since:
                    continue
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue  # a file another test removed meanwhile
            if any(secret in data for secret in SECRETS):
                found.append(path)
    return found


# The secret each signed release was given, and the programs its trace
# must show started, which reached the key with it.
GIVEN = {"dist": (test_keys.TOKEN_PIN, ["p11tool", "osslsigncode"]),
         "dist-ecdsa": (test_keys.TOKEN_PIN, ["p11tool", "osslsigncode"]),
         "dist-pkcs12": (test_keys.PASSWORD, ["openssl", "osslsigncode"]),
         "dist-pkcs12-file": (test_keys.PASSWORD, ["openssl", "osslsigncode"])}


def traced_calls(folder):
    """Each system call the trace of the release in folder shows, as its
    name and its line (an interrupted call's first part, which holds its
    arguments)."""
    with open(signed_release.trace_log(os.path.join(OPTIONS.signed_release, folder)),
              errors="replace") as f:
        return [(match.group(1), line) for line in f
                for match in [re.match(r"\d+ +(\w+)\(", line)] if match]


class Secrets(unittest.TestCase):
    """Each release signed_release.py made was given a PIN or a password
    (on standard input or in a file), and gave it to no program on its
    command line, wrote it nowhere but into pipes, and left no byte of it on
    disk: not in its TMPDIR, which it left empty, its release, or any file
    of the source tree and its builds it wrote."""

    def test_no_pin_or_password_is_on_any_command_line(self):
        for folder, (_, reaching) in GIVEN.items():
            with self.subTest(folder):
                calls = traced_calls(folder)
                started = [re.match(r'\d+ +execve\("[^"]*?([^"/]*)"', line).group(1)
                           for name, line in calls if name == "execve"]
                # The trace is of the signing itself: the key was reached.
                for program in reaching:
                    self.assertIn(program, started)
                self.assertEqual([line for name, line in calls if name == "execve"
                                  and any(secret.decode() in line for secret in SECRETS)], [])

    def test_no_pin_or_password_is_written_but_into_a_pipe(self):
        # strace -y names what each descriptor is: a file by its path (one
        # on a tmpfs, as /dev/shm, too), a pipe as pipe:[INODE].
        secret_files = {os.path.realpath(keys(name))
                        for name in ["token.pin", "signer.password"]}
        for folder, (secret, _) in GIVEN.items():
            with self.subTest(folder):
                calls = traced_calls(folder)
                carrying = [line for name, line in calls
                            if name in signed_release.TRACED[1:] and secret in line]
                # The secret reached a tool, through a pipe.
                self.assertTrue(carrying, "no write of the secret traced")
                self.assertEqual([line for line in carrying
                                  if not re.match(r"\d+ +\w+\(\d+<pipe:\[\d+\]>, ", line)],
                                 [])
                # Nor is a file holding it copied by the kernel (cp's
                # copy_file_range), where no byte of it is traced.
                self.assertEqual([line for name, line in calls
                                  if name in ("sendfile", "splice", "copy_file_range")
                                  and set(re.findall(r"\d+<([^>]*)>", line)) & secret_files],
                                 [])

    def test_no_pin_or_password_is_left_on_disk_after_a_made_release(self):
        temporary = os.path.join(OPTIONS.signed_release, "tmp")
        self.assertEqual(sorted(os.listdir(temporary)), sorted(GIVEN))
        for name in os.listdir(temporary):
            with self.subTest(name):
                self.assertEqual(os.listdir(os.path.join(temporary, name)), [])
        # The traces, which show the secrets written into pipes, are the
        # test's own.
        keys_kept = {os.path.realpath(keys()),
                     os.path.realpath(os.path.join(OPTIONS.signed_release, "traces"))}
        self.assertEqual(files_holding_a_secret(OPTIONS.signed_release, leave_out=keys_kept), [])
        started = os.stat(os.path.join(OPTIONS.signed_release, "started")).st_mtime
        self.assertEqual(files_holding_a_secret(SOURCE_DIR, since=started,
                                                leave_out=keys_kept), [])


class BadKeysAndOptions(unittest.TestCase):
    """Each stops release.sh before it builds or writes anything, with one
    line to standard error and a status of its own; the release folder it
    was given stays as it was."""

    def release(self, *arguments, password=None, trace=None):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        target = os.path.join(folder, "dist")
        os.mkdir(target)
        with open(os.path.join(target, "earlier"), "w") as f:
            f.write("the release made before\n")
        scratch = os.path.join(folder, "tmp")
        os.mkdir(scratch)
        command = [RELEASE, "--no-build", "--dist", target] + list(arguments)
        started = time.time() - 1  # file times may lag the clock a little
        if trace is not None:
            command = ["strace", "-f", "-qq", "-e", "trace=execve", "-s", "65536",
                       "-o", trace] + command
        result = subprocess.run(
            command, input=password, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=dict(gnupg_environment(), TMPDIR=scratch,
                     SOFTHSM2_CONF=test_keys.token_environment(keys())["SOFTHSM2_CONF"]),
            check=False)
        self.assertEqual(os.listdir(target), ["earlier"])
        self.assertEqual(sorted(os.listdir(folder)), ["dist", "tmp"])
        # Nothing of a key, password or PIN is left behind.
        self.assertEqual(os.listdir(scratch), [])
        self.assertEqual(files_holding_a_secret(SOURCE_DIR, since=started,
                                                leave_out={os.path.realpath(keys())}), [])
        return result.returncode, result.stderr.decode()

    def test_each_refusal_says_why_in_one_line(self):
        release_key = test_keys.fingerprint(keys("gnupg"), test_keys.RELEASE_UID)
        pem = ["--authenticode-cert", keys("chain.pem"), "--authenticode-key", keys("signer.key")]
        with open(keys("wrong.password"), "w") as f:
            f.write("wrong\n")
        cases = [
            ("unknown_openpgp_key", ["--openpgp-key", "0123456789ABCDEF0123456789ABCDEF01234567"],
             1, "no secret OpenPGP key"),
            ("expired_openpgp_key",
             ["--openpgp-key", test_keys.fingerprint(keys("gnupg"), test_keys.EXPIRED_UID)],
             1, "cannot sign"),
            ("expired_certificate", ["--authenticode-cert", keys("expired.crt"),
                                     "--authenticode-key", keys("signer.key")], 1, "expired on"),
            ("not_for_code_signing", ["--authenticode-cert", keys("server.crt"),
                                      "--authenticode-key", keys("signer.key")],
             1, "not for code signing"),
            ("key_of_another_certificate", ["--authenticode-cert", keys("chain.pem"),
                                            "--authenticode-key", keys("tsa.key")],
             1, "is not the key of the certificate"),
            ("missing_key_file", ["--authenticode-cert", keys("chain.pem"),
                                  "--authenticode-key", keys("nothing.key")],
             1, "cannot read the key file"),
            ("wrong_password", ["--authenticode-pkcs12", keys("signer.p12"),
                                "--authenticode-password-file", keys("wrong.password")],
             1, "wrong password"),
            ("wrong_password_on_standard_input",
             ["--authenticode-pkcs12", keys("signer.p12"), "--authenticode-password-file", "-"],
             1, "wrong password"),
            ("pkcs12_without_password", ["--authenticode-pkcs12", keys("signer.p12")],
             1, "needs --authenticode-password-file"),
            ("certificate_without_key", ["--authenticode-cert", keys("chain.pem")],
             1, "go together"),
            ("timestamp_without_key", ["--timestamp-url", "http://127.0.0.1:9/"],
             1, "goes with an Authenticode key"),
            ("repository_without_openpgp_key", ["--apt-repository", dist("apt")],
             1, "needs --openpgp-key"),
            ("not_a_repository", ["--openpgp-key", release_key, "--apt-repository", keys()],
             1, "is no apt repository"),
            ("unknown_option", ["--sign-everything"], 2, "usage:"),
            # A server that does not answer fails the signing itself, after
            # the checks: nothing of the release is kept either.
            ("timestamp_server_not_answering",
             pem + ["--timestamp-url", "http://127.0.0.1:9/"], 1, "no time stamp from"),
        ]
        for name, arguments, expected_status, words in cases:
            with self.subTest(name):
                status, said = self.release(*arguments, password=b"wrong\n")
                self.assertEqual(status, expected_status, said)
                self.assertEqual(len(said.splitlines()), 1, said)
                self.assertIn(words, said)
                self.assertNotIn("wrong\n", said.replace(keys("wrong.password"), ""))

    def test_each_refusal_of_a_token_says_why_in_one_line(self):
        module = ["--authenticode-pkcs11-module", test_keys.TOKEN_MODULE]
        rsa = test_keys.token_uri(object=test_keys.TOKEN_RSA)
        pin = ["--authenticode-pin-file", "-"]
        on_token = module + ["--authenticode-cert", rsa, "--authenticode-key", rsa] + pin
        not_pkcs11 = next(line.split(" => ")[1] for line in run(["ldconfig", "-p"])[1].splitlines()
                          if line.strip().startswith("libz.so.1 "))
        cases = [
            ("wrong_pin", on_token, "wrong", "the token refused the PIN"),
            ("no_such_token",
             module + ["--authenticode-cert", keys("token-rsa.pem"), "--authenticode-key",
                       test_keys.token_uri("No such token", object=test_keys.TOKEN_RSA)] + pin,
             test_keys.TOKEN_PIN, "no token in"),
            ("no_such_key",
             module + ["--authenticode-cert", keys("token-rsa.pem"), "--authenticode-key",
                       test_keys.token_uri(object="no-such-key")] + pin,
             test_keys.TOKEN_PIN, "no private key on the token"),
            ("no_such_certificate",
             module + ["--authenticode-cert", test_keys.token_uri(object="no-such-certificate"),
                       "--authenticode-key", rsa] + pin,
             test_keys.TOKEN_PIN, "no certificate on the token"),
            ("key_of_another_certificate",
             module + ["--authenticode-cert", rsa, "--authenticode-key",
                       test_keys.token_uri(object=test_keys.TOKEN_ECDSA)] + pin,
             test_keys.TOKEN_PIN, "is not the key of the certificate"),
            ("not_a_pkcs11_library",
             ["--authenticode-pkcs11-module", not_pkcs11] + on_token[2:],
             test_keys.TOKEN_PIN, "is not a PKCS #11 module"),
            ("missing_module",
             ["--authenticode-pkcs11-module", keys("no-such-module.so")] + on_token[2:],
             test_keys.TOKEN_PIN, "no PKCS #11 module"),
            ("not_for_code_signing",
             module + ["--authenticode-cert", keys("token-server.pem"),
                       "--authenticode-key", rsa] + pin,
             test_keys.TOKEN_PIN, "not for code signing"),
            ("no_module", on_token[2:], test_keys.TOKEN_PIN,
             "needs --authenticode-pkcs11-module"),
            ("no_pin", on_token[:-2], test_keys.TOKEN_PIN, "needs --authenticode-pin-file"),
            ("no_pin_on_standard_input", on_token, "", "no PIN on standard input"),
            ("pin_without_a_token_key",
             ["--authenticode-cert", keys("chain.pem"), "--authenticode-key",
              keys("signer.key")] + pin, test_keys.TOKEN_PIN, "goes with a pkcs11: key"),
            ("module_without_a_token",
             module + ["--authenticode-cert", keys("chain.pem"), "--authenticode-key",
                       keys("signer.key")], test_keys.TOKEN_PIN,
             "goes with a pkcs11: key or certificate"),
        ]
        for name, arguments, typed, words in cases:
            with self.subTest(name):
                status, said = self.release(*arguments, password=typed.encode() + b"\n")
                self.assertEqual(status, 1, said)
                self.assertEqual(len(said.splitlines()), 1, said)
                self.assertIn(words, said)
                self.assertNotIn(test_keys.TOKEN_PIN, said)

    def test_a_wrong_pin_is_tried_in_one_login_and_never_again(self):
        rsa = test_keys.token_uri(object=test_keys.TOKEN_RSA)
        with tempfile.TemporaryDirectory() as scratch:
            log = os.path.join(scratch, "commands.log")
            status, said = self.release(
                "--authenticode-pkcs11-module", test_keys.TOKEN_MODULE,
                "--authenticode-cert", rsa, "--authenticode-key", rsa,
                "--authenticode-pin-file", "-", password=b"wrong\n", trace=log)
            with open(log, errors="replace") as f:
                started = re.findall(r'execve\("[^"]*/([^"/]+)", \[(.*)\]', f.read())
        self.assertEqual(status, 1, said)
        logins = [arguments for name, arguments in started
                  if name in ("p11tool", "pkcs11-tool", "osslsigncode")
                  and ("--login" in arguments or name == "osslsigncode")]
        self.assertEqual(len(logins), 1, logins)


def arguments(parser):
    script.add_options(parser, "roots", "signed-release", "windows-release-dir")
    script.add_release_dirs(parser)


if __name__ == "__main__":
    script.main(OPTIONS, arguments, build="windows_release_dir")
