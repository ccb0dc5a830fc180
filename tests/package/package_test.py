"""The release as a user gets it: the Debian package and the .tar.gz of each
Linux platform's release build, as the table of platforms has them (their
programs run as under_test.py says: under qemu, on the processor model
each is for), the Windows zip, the source archive and the SHA256SUMS that
lists them. Each package is unpacked into a temporary folder and the program
in it run through a pipe, with every letter, every digit and a line of
every byte value (EVERY_CHARACTER), against the project's model of what it
writes; each Debian package is also checked by Debian's own tools, and
installed and removed for real.

The release comes from packaging/release.sh; a package not built is a
failure, not a skip."""

import argparse
import configparser
import gzip
import itertools
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

import script
from icon_test import pixels, png_pixels
import platforms
import under_test
from install_test import read_manual_page
from debian_roots import scratch_root
from varnolt_texts import EVERY_CHARACTER, SESSION, transcript

OPTIONS = argparse.Namespace()
PROGRAM = "usr/bin/varnolt"
MANUAL_PAGE = "usr/share/man/man1/varnolt.1.gz"
APP_ID = "example.kestrelvane.varnolt"
DESKTOP_ENTRY = "usr/share/applications/%s.desktop" % APP_ID
METAINFO = "usr/share/metainfo/%s.metainfo.xml" % APP_ID
ICON = "usr/share/icons/hicolor/32x32/apps/%s.png" % APP_ID
DOCS = "usr/share/doc/varnolt"
LINTIAN_OVERRIDES = "usr/share/lintian/overrides/varnolt"
# Every file of the install tree, as the Debian package lays it out.
INSTALL_TREE = [
    (PROGRAM, "-rwxr-xr-x"),
    (DESKTOP_ENTRY, "-rw-r--r--"),
    (DOCS + "/changelog.gz", "-rw-r--r--"),
    (DOCS + "/copyright", "-rw-r--r--"),
    (ICON, "-rw-r--r--"),
    (LINTIAN_OVERRIDES, "-rw-r--r--"),
    (MANUAL_PAGE, "-rw-r--r--"),
    (METAINFO, "-rw-r--r--"),
]


# Every file of an RPM package, as rpm -qlv lists it: the Debian package's
# but lintian's overrides, and the folder of the documents.
RPM_TREE = sorted([("/" + path, mode) for path, mode in INSTALL_TREE
                   if path != LINTIAN_OVERRIDES] + [("/" + DOCS, "drwxr-xr-x")])
# Every file of a pacman package: the Debian package's but lintian's
# overrides, with the copyright where the Arch family keeps licences.
PACMAN_LICENSE = "usr/share/licenses/varnolt/copyright"
PACMAN_TREE = sorted((PACMAN_LICENSE if path == DOCS + "/copyright" else path, mode)
                     for path, mode in INSTALL_TREE if path != LINTIAN_OVERRIDES)
# Every feature of rpm an RPM package may require, each of which rpm 4.6
# (2009) and every later one reads: a newer one, as a zstd payload
# (rpmlib(PayloadIsZstd)), makes an older rpm refuse the package.
OLD_RPM_READS = [
    "rpmlib(CompressedFileNames) <= 3.0.4-1",
    "rpmlib(FileDigests) <= 4.6.0-1",
    "rpmlib(PayloadFilesHavePrefix) <= 4.0-1",
]
# What a platform's link adds: static, or as a static PIE.
LINK_FLAGS = {"dynamic": [], "static-pie": ["-static-pie"], "static": ["-static"]}


def platform():
    """The platform of the Linux release under test."""
    return under_test.platform(OPTIONS.platform)


def facts(linux_platform=None):
    """Its facts, from the table of platforms."""
    return (linux_platform or platform()).facts


def made(linux_platform=None):
    """What the platform's release build made, as its manifest names it."""
    return platforms.manifest(release_dir(linux_platform or platform()))


# The kinds of package a manifest names.
PACKAGE_KINDS = ["deb", "tgz", "rpm", "pacman", "zip", "msi", "wasm", "web"]


def linux_packages(linux_platform):
    """The names of a release build's packages, by kind: a Linux one's
    Debian package ("deb"), .tar.gz ("tgz"), RPM package ("rpm") and first
    pacman package ("pacman"), each where it makes one; the WebAssembly
    one's program ("wasm") and web page ("web")."""
    return {kind: names[0] for kind, names in made(linux_platform).items()
            if kind in PACKAGE_KINDS}


def link():
    """How the platform's program is linked: dynamic, static-pie or static."""
    return made()["link"][0]


def is_static(linux_platform=None):
    return made(linux_platform)["link"][0] != "dynamic"


def release_dir(linux_platform):
    return OPTIONS.release_dir[linux_platform.name]


def package(directory, name):
    path = os.path.join(directory, name)
    if not os.path.exists(path):
        raise AssertionError("no package %s: build it with its release workflow" % path)
    return path


def output(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout.decode()


def run_program(program, session=EVERY_CHARACTER, root=None):
    """Runs a Linux release's program, through its platform's launcher; with
    root, the program at that path in the root, on the root's libraries
    (in it, where this machine runs the program itself)."""
    command = platform().launcher + [program]
    if root is not None and not platform().launcher:
        command = ["chroot", root, "/" + program]
    elif root is not None:
        command = [root if argument == "/" else argument
                   for argument in platform().launcher] + [os.path.join(root, program)]
    result = subprocess.run(command, input=session, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120, check=False)
    return result.returncode, result.stdout, result.stderr


def dpkg_status(root):
    """The package's state in the dpkg database of root, the last word of
    its Status field ("installed", "half-configured", ...); dpkg keeps no
    entry for a package that is not installed and left nothing behind."""
    with open(os.path.join(root, "var", "lib", "dpkg", "status")) as f:
        for entry in f.read().split("\n\n"):
            fields = dict(re.findall(r"(?m)^([\w-]+): (.*)$", entry))
            if fields.get("Package") == "varnolt":
                return fields["Status"].split()[-1]
    return "not-installed"


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.architecture = facts()["debian"]
        cls.deb = package(release_dir(platform()), linux_packages(platform())["deb"])

    def test_control_fields(self):
        info = output("dpkg-deb", "--info", self.deb)
        fields = dict(re.findall(r"^ (\w[\w-]*): (.*)$", info, re.MULTILINE))
        self.assertEqual(fields["Package"], "varnolt")
        self.assertEqual(fields["Version"], OPTIONS.version)
        self.assertEqual(fields["Architecture"], self.architecture)
        # In KiB as dpkg-gencontrol counts it: each file rounded up, and one
        # for each folder.
        listing = [line.split() for line in
                   output("dpkg-deb", "--contents", self.deb).splitlines()]
        self.assertEqual(int(fields["Installed-Size"]),
                         sum(-(-int(size) // 1024) if mode.startswith("-") else 1
                             for mode, _, size, *_ in listing))
        self.assertEqual(fields["Section"], "hamradio")
        self.assertRegex(fields["Maintainer"], r"^Kestrelvane <\S+@\S+>$")
        self.assertEqual(fields["Homepage"], "https://kestrelvane.example/varnolt")
        # Worked out by dpkg-shlibdeps, from the C library of the package's
        # own architecture: libc6, with a version; a static program needs
        # nothing.
        if is_static():
            self.assertNotIn("Depends", fields)
        else:
            self.assertRegex(fields["Depends"], r"(^|, )libc6 \(>= [\d.]+\)")
        self.assertEqual(fields["Description"], OPTIONS.description)
        # The long description follows, each line indented by one space
        # more than the fields.
        after = info.split(" Description: ", 1)[1].splitlines()[1:]
        long_description = list(itertools.takewhile(lambda line: line.startswith("  "), after))
        self.assertGreaterEqual(len(long_description), 3)
        self.assertIn("Ctrl+C ends it.", " ".join(long_description))

    def test_contents_are_the_install_tree(self):
        listing = output("dpkg-deb", "--contents", self.deb).splitlines()
        files = sorted(((line.split()[-1], line.split()[0], line.split()[1])
                        for line in listing if not line.startswith("d")))
        self.assertEqual(files, [("./" + path, mode, "root/root")
                                 for path, mode in INSTALL_TREE])
        folders = {line.split()[0] for line in listing if line.startswith("d")}
        self.assertEqual(folders, {"drwxr-xr-x"})

    def test_lintian_finds_nothing_but_what_is_overridden(self):
        # Every tag lintian knows, at every level, with the overridden ones
        # shown as O: (and their reasons as N:). The tags are the verdict:
        # lintian's status would count an overridden error it shows.
        result = subprocess.run(
            ["lintian", "--pedantic", "--display-info", "--display-experimental",
             "--show-overrides", "--fail-on", "none", "--tag-display-limit", "0", self.deb],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        shown = result.stdout.decode()
        tags = [line for line in shown.splitlines() if re.match(r"^[A-Z]: ", line)
                and not line.startswith("N: ")]
        overridden = [
            "O: varnolt: spelling-error-in-binary equivelant equivalent [usr/bin/varnolt]",
        ]
        # lintian takes a static PIE, which needs no library, for a shared
        # library without its prerequisites.
        static_tags = {"static": "statically-linked-binary",
                       "static-pie": "shared-library-lacks-prerequisites"}
        if link() in static_tags:
            overridden.append("O: varnolt: %s [usr/bin/varnolt]" % static_tags[link()])
        self.assertEqual((result.returncode, sorted(tags)), (0, sorted(overridden)),
                         shown + result.stderr.decode())

    def test_hardening_check_reads_each_protection_it_can_see(self):
        if is_static():
            self.skipTest("hardening-check reads protections from dynamic symbols, "
                          "which a static program has none of: StaticProgram reads them")
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            # It exits 1 for any "no", which the lines below state.
            report = subprocess.run(["hardening-check", os.path.join(root, PROGRAM)],
                                    stdout=subprocess.PIPE, check=False).stdout.decode()
        lines = dict(line.strip().split(": ", 1) for line in report.splitlines()[1:])
        self.assertEqual(lines, {
            "Position Independent Executable": "yes",
            "Fortify Source functions": "yes (some protected functions found)",
            "Read-only relocations": "yes",
            "Immediate binding": "yes",
            "Stack protected": "yes",
            # No function has a frame larger than a page, so there is no
            # probe in the code for the tool to find.
            "Stack clash protection": "unknown, no -fstack-clash-protection instructions found",
            # On x86-64 the program's own code carries IBT and SHSTK, on
            # arm64 BTI and PAC, but Debian 12's C library start files
            # (Scrt1.o, crti.o, crtn.o) do not, so the linker leaves the mark
            # off the program; armhf has no such protection.
            "Control flow integrity": "no, not found!",
        }, report)

    def test_menu_entry_icon_and_metadata_validate_and_resolve(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            for command in [["desktop-file-validate", os.path.join(root, DESKTOP_ENTRY)],
                            ["appstreamcli", "validate", "--pedantic", "--no-net",
                             os.path.join(root, METAINFO)]]:
                result = subprocess.run(command, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, check=False)
                said = result.stdout.decode()
                self.assertEqual(result.returncode, 0, said)
                self.assertFalse(re.search(r"^(E|W|error|warning)\b", said, re.MULTILINE)
                                 or "error:" in said or "warning:" in said, said)

            entry = configparser.ConfigParser(interpolation=None)
            entry.optionxform = str
            entry.read(os.path.join(root, DESKTOP_ENTRY))
            fields = entry["Desktop Entry"]
            self.assertEqual((fields["Name"], fields["Comment"], fields["Terminal"]),
                             ("VARNOLT", OPTIONS.description, "true"))
            self.assertIn("Education", fields["Categories"].split(";"))
            self.assertIn("morse", fields["Keywords"].split(";"))
            # Exec and Icon name what the package installs.
            self.assertEqual(fields["Exec"], "varnolt")
            self.assertTrue(os.access(os.path.join(root, "usr/bin", fields["Exec"]), os.X_OK))
            self.assertEqual(fields["Icon"], APP_ID)
            with open(os.path.join(root, ICON), "rb") as f:
                icon = f.read()
            self.assertEqual(png_pixels(icon), pixels(self.windows_icon()))

            metadata = ElementTree.parse(os.path.join(root, METAINFO)).getroot()
            self.assertEqual(metadata.get("type"), "console-application")
            self.assertEqual(metadata.findtext("id"), APP_ID)
            self.assertEqual(metadata.findtext("launchable"), APP_ID + ".desktop")
            self.assertEqual(metadata.findtext("provides/binary"), "varnolt")
            self.assertEqual(metadata.findtext("developer_name"), "Kestrelvane")
            self.assertIsNone(metadata.find("project_license"))
            # Pictures of the screens, on the project's own domain.
            images = [image.text for image in metadata.findall("screenshots/screenshot/image")]
            self.assertEqual(images, ["https://kestrelvane.example/varnolt/screenshots/%s.png"
                                      % name for name in ["codes", "welcome"]])
            [release] = metadata.findall("releases/release")
            self.assertEqual((release.get("version"), release.get("date")),
                             (OPTIONS.version, OPTIONS.release_date))

    @staticmethod
    def windows_icon():
        with open(os.path.join(OPTIONS.source_dir, "resources", "varnolt.ico"), "rb") as f:
            return f.read()

    def test_release_notes_and_copyright_are_debians_form(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            with gzip.open(os.path.join(root, DOCS, "changelog.gz")) as f:
                notes = f.read()
            with open(os.path.join(root, DOCS, "copyright")) as f:
                copyright_file = f.read()
        with open(os.path.join(OPTIONS.source_dir, "CHANGELOG"), "rb") as f:
            self.assertEqual(notes, f.read())
        latest = output("dpkg-parsechangelog", "--file",
                        os.path.join(OPTIONS.source_dir, "CHANGELOG"), "--show-field", "Version")
        self.assertEqual(latest.strip(), OPTIONS.version)
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\nCopyright: 2026 Kestrelvane\nLicense: all-rights-reserved\n"
                      " All rights reserved.", copyright_file)

    def test_dpkg_installs_it_for_real_and_removes_it_again(self):
        # A root of the package's architecture with its C library, made for
        # the run: this machine's own packages stay as they are.
        root = scratch_root(self, OPTIONS.roots, "dpkg-" + self.architecture)

        def dpkg(*arguments):
            return output("dpkg", "--root=" + root, *arguments)

        dpkg("--install", self.deb)
        self.assertEqual(dpkg_status(root), "installed")
        # In the folder on every user's PATH, and run on the root's own
        # libraries.
        status_code, written, errors = run_program(PROGRAM, root=root)
        self.assertEqual((status_code, written, errors), (0, transcript(EVERY_CHARACTER), b""))
        self.assertIn("VARNOLT %s" % OPTIONS.version,
                      read_manual_page(os.path.join(root, MANUAL_PAGE)))
        listed = output("dpkg-query", "--root=" + root, "--listfiles", "varnolt").splitlines()
        for path, _ in INSTALL_TREE:
            self.assertIn("/" + path, listed)
        dpkg("--remove", "varnolt")
        self.assertEqual(dpkg_status(root), "not-installed")
        for path, _ in INSTALL_TREE:
            self.assertFalse(os.path.exists(os.path.join(root, path)), path)

    def test_unpacked_program_runs_and_its_page_reads_cleanly(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            status, written, errors = run_program(os.path.join(root, PROGRAM))
            self.assertEqual((status, errors), (0, b""))
            self.assertEqual(written, transcript(EVERY_CHARACTER))
            page = os.path.join(root, MANUAL_PAGE)
            self.assertIn("VARNOLT %s" % OPTIONS.version, read_manual_page(page))


class Build(unittest.TestCase):
    """What the platform's release build passed its compiler and linker."""

    def test_every_source_is_compiled_with_the_hardening_flags(self):
        with open(os.path.join(release_dir(platform()), "compile_commands.json")) as f:
            commands = {os.path.relpath(entry["file"], OPTIONS.source_dir): entry["command"]
                        for entry in json.load(f)}
        program_sources = [path for path in commands
                           if path.startswith(("translator/", "console/"))]
        self.assertGreaterEqual(len(program_sources), 4)
        for path in program_sources:
            flags = commands[path].split()
            for flag in ["-D_FORTIFY_SOURCE=2", "-fstack-protector-strong",
                         "-fstack-clash-protection", "-Wformat", "-Werror=format-security",
                         ] + facts()["hardening"].split(",")[1:]:
                self.assertIn(flag, flags, path)
            self.assertTrue(any(flag.startswith("-ffile-prefix-map=") for flag in flags), path)

    def test_the_program_is_linked_with_relro_now_noexecstack_and_its_platforms_link(self):
        with open(os.path.join(release_dir(platform()), "CMakeFiles", "varnolt.dir",
                               "link.txt")) as f:
            flags = f.read().split()
        for flag in ["-Wl,-z,relro", "-Wl,-z,now", "-Wl,-z,noexecstack"] + LINK_FLAGS[link()]:
            self.assertIn(flag, flags)
        if link() != "dynamic":
            self.assertNotIn("-pie", flags)

    def test_its_manifest_names_the_packages_the_table_asks_for_and_the_facts(self):
        self.assertEqual(sorted(linux_packages(platform())),
                         sorted(facts()["packages"].split(",")))
        self.assertEqual((made()["version"], made()["platform"], made()["epoch"]),
                         ([OPTIONS.version], [platform().name], [str(OPTIONS.epoch)]))

    def test_a_static_program_is_a_static_pie_where_the_c_library_gives_one(self):
        if facts()["link"] != "static":
            self.skipTest("not a static program")
        compiler = facts()["triplet"] + "-g++"
        start_file = output(compiler, "-print-file-name=rcrt1.o").strip()
        self.assertEqual(link(), "static-pie" if os.path.isabs(start_file) else "static")



def processor():
    """The processor the platform's compiler makes code for."""
    triplet = facts()["triplet"]
    return triplet.split("-")[0] if triplet else os.uname().machine


class Tarball(unittest.TestCase):
    def test_holds_the_same_install_tree_as_the_debian_package(self):
        tarball_name = linux_packages(platform())["tgz"]
        # The folder it unpacks into is named after the file.
        name = tarball_name[:-len(".tar.gz")]
        tarball = package(release_dir(platform()), tarball_name)
        # The Debian package of the same build.
        deb = package(release_dir(platform()), linux_packages(platform())["deb"])
        # The Debian package's tree, under a prefix of the user's own.
        in_tarball = [path[len("usr/"):] for path, _ in INSTALL_TREE]
        with tempfile.TemporaryDirectory() as scratch:
            with tarfile.open(tarball) as archive:
                members = archive.getmembers()
                files = sorted(member.name for member in members if member.isfile())
                self.assertEqual(files, [name + "/" + path for path in in_tarball])
                self.assertEqual({(m.uname, m.gname) for m in members}, {("root", "root")})
                archive.extractall(scratch)
            subprocess.run(["dpkg-deb", "-x", deb, os.path.join(scratch, "deb")], check=True)
            for path in in_tarball:
                with open(os.path.join(scratch, name, path), "rb") as a, \
                        open(os.path.join(scratch, "deb", "usr", path), "rb") as b:
                    self.assertEqual(a.read(), b.read(), path)
            program = os.path.join(scratch, name, "bin", "varnolt")
            self.assertTrue(os.access(program, os.X_OK))
            status, written, _ = run_program(program)
            self.assertEqual((status, written), (0, transcript(EVERY_CHARACTER)))

    def test_the_install_guides_command_unpacks_it_under_a_home_prefix(self):
        tarball = package(release_dir(platform()), linux_packages(platform())["tgz"])
        with open(os.path.join(OPTIONS.source_dir, "INSTALL.md")) as f:
            commands = [line.strip() for line in f if "--strip-components" in line]
        self.assertEqual(len(commands), 1, commands)
        command = re.sub(r"varnolt-.*?\.tar\.gz", tarball, commands[0])
        with tempfile.TemporaryDirectory() as home:
            subprocess.run(["bash", "-ec", command], env=dict(os.environ, HOME=home), check=True)
            prefix = os.path.join(home, ".local")
            for path, _ in INSTALL_TREE:
                self.assertTrue(os.path.isfile(os.path.join(prefix, path[len("usr/"):])), path)
            status, written, _ = run_program(os.path.join(prefix, "bin", "varnolt"))
            self.assertEqual((status, written), (0, transcript(EVERY_CHARACTER)))


def rpm_query(package_file, *query):
    return output("rpm", "-qp", *query, package_file)


class RpmPackage(unittest.TestCase):
    """The RPM package, as rpm and rpmlint read it (unsigned: the release
    signs it), and its program, the same as the .tar.gz's."""

    @classmethod
    def setUpClass(cls):
        cls.rpm = package(release_dir(platform()), linux_packages(platform())["rpm"])

    def test_fields_name_the_package_and_require_nothing_but_rpm_itself(self):
        info = rpm_query(self.rpm, "--info")
        fields = dict(re.findall(r"^(\w[\w ]*?) *: (.*)$", info, re.MULTILINE))
        self.assertEqual((fields["Name"], fields["Version"], fields["Release"],
                          fields["Architecture"]),
                         ("varnolt", OPTIONS.version, OPTIONS.rpm_release, facts()["rpm"]))
        self.assertEqual(fields["Summary"], OPTIONS.description)
        self.assertEqual(fields["URL"], "https://kestrelvane.example/varnolt")
        self.assertRegex(fields["Packager"], r"^Kestrelvane <\S+@\S+>$")
        # No licence has been chosen, as the Debian copyright file says.
        self.assertEqual(fields["License"], "All rights reserved")
        self.assertEqual(fields["Build Host"], "kestrelvane.example")
        self.assertEqual(fields["Signature"], "(none)")
        self.assertIn("Ctrl+C ends it.", info)
        # A static program needs nothing of the system's, not even a loader,
        # and of rpm only what every rpm since 4.6 reads.
        requires = rpm_query(self.rpm, "--requires").split("\n")
        self.assertEqual([r for r in requires if r and not r.startswith("rpmlib(")], [])
        self.assertEqual(sorted(r for r in requires if r), OLD_RPM_READS)
        self.assertEqual(rpm_query(self.rpm, "--qf", "%{PAYLOADCOMPRESSOR} %{PAYLOADFORMAT}"),
                         "gzip cpio")

    def test_files_and_modes_are_the_install_tree(self):
        listing = rpm_query(self.rpm, "--list", "--verbose").splitlines()
        files = sorted((line.split()[-1], line.split()[0]) for line in listing)
        self.assertEqual(files, RPM_TREE)
        self.assertEqual({tuple(line.split()[2:4]) for line in listing}, {("root", "root")})
        # The release timestamp for every file, and for the package's build.
        self.assertEqual(set(rpm_query(self.rpm, "--qf", "[%{FILEMTIMES}\\n]").split()),
                         {str(OPTIONS.epoch)})
        self.assertEqual(rpm_query(self.rpm, "--qf", "%{BUILDTIME}"), str(OPTIONS.epoch))

    def test_changelog_is_the_release_notes(self):
        changelog = rpm_query(self.rpm, "--changelog")
        with open(os.path.join(OPTIONS.source_dir, "CHANGELOG")) as f:
            notes = f.read()
        versions = re.findall(r"^varnolt \(([^)]+)\)", notes, re.MULTILINE)
        self.assertEqual(re.findall(r"^\* .* - (\S+)-%s$" % OPTIONS.rpm_release, changelog,
                                    re.MULTILINE), versions)
        items = re.findall(r"^  \* (.*)$", notes, re.MULTILINE)
        self.assertEqual(re.findall(r"^- (.*)$", changelog, re.MULTILINE), items)

    def test_rpmlint_finds_nothing_but_that_it_is_unsigned(self):
        result = subprocess.run(
            ["rpmlint", "--config", os.path.join(OPTIONS.source_dir, "packaging", "rpm",
                                                 "rpmlint.toml"), self.rpm],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        said = result.stdout.decode()
        found = re.findall(r"^varnolt\.\S+: ([EW]): (\S+)", said, re.MULTILINE)
        self.assertEqual(found, [("E", "no-signature")], said)

    def test_its_program_is_the_tarballs_and_runs(self):
        with tempfile.TemporaryDirectory() as root:
            unpack = subprocess.run("rpm2cpio '%s' | cpio -idm --quiet" % self.rpm, shell=True,
                                    cwd=root, check=False)
            self.assertEqual(unpack.returncode, 0)
            program = os.path.join(root, PROGRAM)
            name = linux_packages(platform())["tgz"]
            with tarfile.open(package(release_dir(platform()), name)) as archive, \
                    open(program, "rb") as f:
                member = name[:-len(".tar.gz")] + "/bin/varnolt"
                self.assertEqual(archive.extractfile(member).read(), f.read())
            status, written, errors = run_program(program)
            self.assertEqual((status, written, errors), (0, transcript(EVERY_CHARACTER), b""))


def pacman_contents(package_file):
    """Each member of a pacman package, as bsdtar reads it into an mtree
    listing: its path and its type, mode, owner and time."""
    listing = output("bsdtar", "-cf", "-", "--format=mtree",
                     "--options=!all,type,mode,uid,gid,time", "@" + package_file)
    members = {}
    for line in listing.splitlines():
        if line.startswith("./"):
            path, *fields = line.split()
            members[path[2:]] = dict(field.split("=", 1) for field in fields)
    return members


class PacmanPackage(unittest.TestCase):
    """The pacman packages, one for each of the platform's Arch
    architectures, as pacman and bsdtar read them (unsigned: the release
    signs them), and their program, the Debian package's."""

    @classmethod
    def setUpClass(cls):
        cls.packages = {
            architecture: package(release_dir(platform()), "varnolt-%s-%s-%s.pkg.tar.zst"
                                  % (OPTIONS.version, OPTIONS.pacman_release, architecture))
            for architecture in facts()["arch"].split(",")}

    def test_one_for_each_arch_architecture_its_manifest_names(self):
        self.assertEqual(made()["pacman"], [os.path.basename(path)
                                            for path in self.packages.values()])

    def test_fields_name_the_package_and_depend_on_nothing(self):
        for architecture, path in self.packages.items():
            with self.subTest(architecture):
                info = output("pacman", "--query", "--info", "--file", path)
                fields = dict(re.findall(r"^(\w[\w ]*?) *: (.*)$", info, re.MULTILINE))
                self.assertEqual((fields["Name"], fields["Version"], fields["Architecture"]),
                                 ("varnolt", "%s-%s" % (OPTIONS.version, OPTIONS.pacman_release),
                                  architecture))
                self.assertEqual(fields["Description"], OPTIONS.description)
                self.assertEqual(fields["URL"], "https://kestrelvane.example/varnolt")
                self.assertRegex(fields["Packager"], r"^Kestrelvane <\S+@\S+>$")
                # No licence has been chosen, as the Debian copyright file says.
                self.assertEqual(fields["Licenses"], "LicenseRef-All-rights-reserved")
                for field in ["Depends On", "Optional Deps", "Provides", "Conflicts With",
                              "Replaces"]:
                    self.assertEqual(fields[field], "None", field)
                self.assertEqual((fields["Install Script"], fields["Signatures"]), ("No", "None"))
                metadata = output("bsdtar", "-xOf", path, ".PKGINFO")
                self.assertIn("\nbuilddate = %d\n" % OPTIONS.epoch, metadata)

    def test_files_modes_owners_and_times_are_the_install_tree(self):
        modes = {"-rwxr-xr-x": "755", "-rw-r--r--": "644"}
        for architecture, path in self.packages.items():
            with self.subTest(architecture):
                members = pacman_contents(path)
                self.assertEqual(sorted(name for name in members if name.startswith(".")),
                                 [".BUILDINFO", ".MTREE", ".PKGINFO"])
                files = sorted((name, member["mode"]) for name, member in members.items()
                               if member["type"] == "file" and not name.startswith("."))
                self.assertEqual(files, [(name, modes[mode]) for name, mode in PACMAN_TREE])
                folders = {member["mode"] for member in members.values()
                           if member["type"] == "dir"}
                self.assertEqual(folders, {"755"})
                self.assertEqual({(member["uid"], member["gid"]) for member in members.values()},
                                 {("0", "0")})
                self.assertEqual({member["time"] for member in members.values()},
                                 {"%d.0" % OPTIONS.epoch})

    def test_its_files_are_the_debian_packages_and_its_program_runs(self):
        deb = package(release_dir(platform()), linux_packages(platform())["deb"])
        for architecture, path in self.packages.items():
            with self.subTest(architecture), tempfile.TemporaryDirectory() as root:
                subprocess.run(["dpkg-deb", "-x", deb, os.path.join(root, "deb")], check=True)
                os.makedirs(os.path.join(root, "pacman"))
                subprocess.run(["bsdtar", "-xf", path, "-C", os.path.join(root, "pacman")],
                               check=True)
                for name, _ in PACMAN_TREE:
                    in_deb = DOCS + "/copyright" if name == PACMAN_LICENSE else name
                    with open(os.path.join(root, "pacman", name), "rb") as a, \
                            open(os.path.join(root, "deb", in_deb), "rb") as b:
                        self.assertEqual(a.read(), b.read(), name)
                status, written, errors = run_program(os.path.join(root, "pacman", PROGRAM))
                self.assertEqual((status, written, errors), (0, transcript(EVERY_CHARACTER), b""))


def readelf(option, program):
    return subprocess.run(["readelf", "--wide", option, program], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=True).stdout.decode()


class StaticProgram(unittest.TestCase):
    """The program of a platform that takes nothing from the system, as its
    .tar.gz holds it: no loader and no shared library, and the protections
    hardening-check cannot read in such a program, read with readelf."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        name = linux_packages(platform())["tgz"]
        with tarfile.open(package(release_dir(platform()), name)) as archive:
            member = archive.getmember(name[:-len(".tar.gz")] + "/bin/varnolt")
            with open(os.path.join(cls.scratch, "varnolt"), "wb") as f:
                f.write(archive.extractfile(member).read())
        os.chmod(os.path.join(cls.scratch, "varnolt"), 0o755)
        cls.program = os.path.join(cls.scratch, "varnolt")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_it_needs_no_loader_and_no_library(self):
        self.assertNotIn("INTERP", readelf("--program-headers", self.program))
        self.assertNotIn("(NEEDED)", readelf("--dynamic", self.program))

    def test_its_relocations_are_read_only_and_a_static_pie_binds_at_once(self):
        headers = readelf("--program-headers", self.program)
        self.assertIn("GNU_RELRO", headers)
        self.assertRegex(headers, r"GNU_STACK +(\S+ +){5}RW ")
        if link() == "static-pie":
            # Loaded anywhere: its load address is random.
            self.assertIn("Elf file type is DYN", headers)
            dynamic = readelf("--dynamic", self.program)
            self.assertRegex(dynamic, r"\(FLAGS\) +BIND_NOW")
            self.assertRegex(dynamic, r"\(FLAGS_1\) +Flags: NOW PIE")
        else:
            # Nothing is bound as it starts: there is no dynamic section.
            self.assertIn("Elf file type is EXEC", headers)

    # The architectures of the ARM code each 32-bit ARM machine runs: up to
    # ARMv6 on a Pi Zero (ARM1176), up to ARMv5TE on an ARMv5TE board.
    ARM_CODE_RUN_BY = {
        "armv6l": {"v4", "v4T", "v5T", "v5TE", "v5TEJ", "v6", "v6KZ", "v6K"},
        "armv5tel": {"v4", "v4T", "v5T", "v5TE"},
    }

    def test_32_bit_arm_code_runs_on_the_oldest_machine_it_is_for(self):
        if platform().machine not in self.ARM_CODE_RUN_BY:
            self.skipTest("not a 32-bit ARM program")
        attributes = dict(re.findall(r"^  (Tag_\w+): (.*)$",
                                     readelf("--arch-specific", self.program), re.MULTILINE))
        # Thumb-1 at most, which the ARM1176 runs; no floating point unit it
        # would need, so none beyond a Pi Zero's VFPv2.
        self.assertIn(attributes["Tag_CPU_arch"], self.ARM_CODE_RUN_BY[platform().machine])
        self.assertNotIn("Thumb-2", attributes.get("Tag_THUMB_ISA_use", ""))
        self.assertNotIn("Tag_Advanced_SIMD_arch", attributes)
        self.assertNotRegex(attributes.get("Tag_FP_arch", ""), r"VFPv[34]|NEON")

    @unittest.skipUnless(os.geteuid() == 0, "chroot needs root")
    def test_an_x86_program_runs_in_a_root_of_nothing_but_itself(self):
        if processor() not in ("x86_64", "i686"):
            self.skipTest("this machine runs x86 programs only; readelf is the proof here")
        with tempfile.TemporaryDirectory() as root:
            shutil.copy(self.program, os.path.join(root, "varnolt"))
            self.assertEqual(os.listdir(root), ["varnolt"])
            result = subprocess.run(["chroot", root, "/varnolt"], input=EVERY_CHARACTER,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=60, check=False)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, transcript(EVERY_CHARACTER), b""))


def linux():
    """The checks of the platform's Linux release: its build, its Debian
    package and its .tar.gz where it makes them, and its program where that
    is static."""
    classes = [Build]
    names = facts()["packages"].split(",")
    if "deb" in names:
        classes.append(DebianPackage)
    if "tgz" in names:
        classes.append(Tarball)
    if "rpm" in names:
        classes.append(RpmPackage)
    if "pacman" in names:
        classes.append(PacmanPackage)
    if is_static():
        classes.append(StaticProgram)
    loader = unittest.defaultTestLoader
    return unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)


def windows_packages():
    """The Windows release build's packages by kind, as its manifest names
    them: each kind the table asks of it, and no other."""
    made_there = platforms.manifest(OPTIONS.windows_release_dir)
    kinds = platforms.packages(platforms.TABLE["windows"])
    if sorted(set(made_there) & set(PACKAGE_KINDS)) != sorted(kinds):
        raise AssertionError("the Windows build's manifest names %s, the table %s"
                             % (sorted(set(made_there) & set(PACKAGE_KINDS)), kinds))
    return {kind: made_there[kind][0] for kind in kinds}


def windows_program():
    """The Windows program's file name, as the Windows release build's
    manifest names it."""
    return platforms.manifest(OPTIONS.windows_release_dir)["program"][0]


class WindowsZip(unittest.TestCase):
    def setUp(self):
        self.zip = package(OPTIONS.windows_release_dir, windows_packages()["zip"])

    def test_holds_the_program_and_a_readme_for_windows(self):
        with zipfile.ZipFile(self.zip) as archive:
            self.assertEqual(sorted(archive.namelist()), ["README.txt", windows_program()])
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
            command = under_test.platform("windows",
                                          os.path.join(folder, windows_program())).command
            result = subprocess.run(command, input=SESSION.replace(b"\n", b"\r\n"),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=120, check=False)
            status, written, errors = result.returncode, result.stdout, result.stderr
            self.assertEqual((status, errors), (0, b""))
            self.assertEqual(written, transcript(SESSION).replace(b"\n", b"\r\n"))


def cache_entries(build, as_folder=None):
    """The entries of build's CMakeCache.txt; with as_folder, the folder's
    own path in them written as that one's."""
    entries = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith(("#", "//")):
                name, _, value = line.rstrip("\n").partition("=")
                if as_folder is not None:
                    value = re.sub(re.escape(os.path.realpath(build)) + r"(?=/|;|$)",
                                   os.path.realpath(as_folder).replace("\\", "\\\\"), value)
                entries[name] = value
    return entries


def not_readable_by_all(folder):
    """Each file under folder that not everyone can read and each folder
    (folder itself too) that not everyone can list and enter, with its
    mode: a web server publishing the release serves none of them."""
    found = []
    for parent, folders, files in os.walk(folder):
        for path, wanted in [(parent, 0o555)] + [(os.path.join(parent, name), 0o444)
                                                 for name in files]:
            mode = os.lstat(path).st_mode & 0o7777
            if mode & wanted != wanted:
                found.append("%s %o" % (os.path.relpath(path, folder), mode))
    return found


class Release(unittest.TestCase):
    """dist/, as packaging/release.sh leaves it: the packages, each the same
    file as its build made, and SHA256SUMS listing every one of them, all
    readable by everyone, as they are published."""

    def test_every_file_and_folder_is_readable_by_all(self):
        self.assertEqual(not_readable_by_all(package(OPTIONS.dist_dir, "")), [])

    def test_a_release_gathered_under_umask_077_is_readable_by_all(self):
        # A maintainer's umask may keep every file private; what is
        # published is for everyone all the same. (The reproducibility
        # check builds the whole release under that umask.)
        with tempfile.TemporaryDirectory() as scratch:
            gathered = os.path.join(scratch, "dist")
            result = subprocess.run(
                [os.path.join(OPTIONS.source_dir, "packaging", "release.sh"), "--no-build",
                 "--dist", gathered], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                preexec_fn=lambda: os.umask(0o077), check=False)
            self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))
            self.assertEqual(not_readable_by_all(gathered), [])

    def test_each_release_build_is_configured_as_a_fresh_one_is(self):
        # A reused folder keeps what an earlier configure cached (a flag
        # since reverted, a compiler check), which a fresh one does not;
        # even configuring again adds an entry (FindPython's).
        folders = list(OPTIONS.release_dir.values()) + [OPTIONS.windows_release_dir]
        for folder in folders:
            name = platforms.manifest(folder)["platform"][0]
            # Configured as packaging/release.sh configures a release build.
            options = ["-DVARNOLT_PLATFORM=" + name, "-DCMAKE_BUILD_TYPE=Release"]
            if "msi" in platforms.packages(platforms.TABLE[name]):
                options.append("-DVARNOLT_MSI=ON")
            with self.subTest(name), tempfile.TemporaryDirectory() as fresh:
                subprocess.run(["cmake", "-S", OPTIONS.source_dir, "-B", fresh] + options,
                               check=True, stdout=subprocess.DEVNULL)
                self.assertEqual(cache_entries(folder), cache_entries(fresh, as_folder=folder))

    def test_sha256sums_lists_every_package_and_checks(self):
        linux = [under_test.platform(name) for name in OPTIONS.release_dir]
        built = {name: os.path.join(release_dir(linux_platform), name)
                 for linux_platform in linux
                 for kind, names in made(linux_platform).items() if kind in PACKAGE_KINDS
                 for name in names}
        for name in windows_packages().values():
            built[name] = os.path.join(OPTIONS.windows_release_dir, name)
        if OPTIONS.source_archive:
            built[os.path.basename(OPTIONS.source_archive)] = OPTIONS.source_archive
            built["PKGBUILD"] = source_recipe()
        names = list(built)
        with open(package(OPTIONS.dist_dir, "SHA256SUMS")) as f:
            listed = [line.split("  ", 1)[1].rstrip("\n") for line in f]
        self.assertEqual(sorted(listed), sorted(names))
        # Beside them, the folders of winget's and Scoop's manifests.
        self.assertEqual(sorted(os.listdir(OPTIONS.dist_dir)),
                         sorted(names + ["SHA256SUMS", "scoop", "winget"]))
        subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"],
                       cwd=OPTIONS.dist_dir, check=True)
        for name, path in built.items():
            with open(path, "rb") as a, open(os.path.join(OPTIONS.dist_dir, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)


class ChosenPlatforms(unittest.TestCase):
    """packaging/release.sh --platforms, which gathers the packages of the
    platforms named and no others, from the release builds as they are."""

    def release(self, *arguments):
        return subprocess.run([os.path.join(OPTIONS.source_dir, "packaging", "release.sh"),
                               "--no-build"] + list(arguments), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, check=False)

    def test_only_the_platforms_named_are_gathered(self):
        linux = under_test.platform("x86_64")
        with tempfile.TemporaryDirectory() as scratch:
            dist = os.path.join(scratch, "dist")
            result = self.release("--platforms", "x86_64,windows", "--dist", dist)
            self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))
            names = list(linux_packages(linux).values()) + list(windows_packages().values())
            if OPTIONS.source_archive:
                names += [os.path.basename(OPTIONS.source_archive),
                          os.path.basename(source_recipe())]
            self.assertEqual(sorted(os.listdir(dist)),
                             sorted(names + ["SHA256SUMS", "scoop", "winget"]))

    def test_a_name_that_makes_no_packages_is_refused_before_anything(self):
        for name in ["native", "no-such-platform", "x86_64,nonesuch"]:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                dist = os.path.join(scratch, "dist")
                result = self.release("--platforms", name, "--dist", dist)
                said = result.stdout.decode(errors="replace")
                self.assertNotEqual(result.returncode, 0, said)
                self.assertIn("is no platform of cmake/platforms.txt that makes packages", said)
                self.assertEqual(os.listdir(scratch), [])


class InstallGuide(unittest.TestCase):
    """INSTALL.md's table of which file fits which machine, against what the
    release builds made: every Linux package named, each in the rows of the
    machines it fits (VERSION stands for the version there)."""

    # A program for a 32-bit ARM machine serves every later one too.
    ALSO_SERVES = {"armv6l": {"armv7l"}}

    def rows(self):
        with open(os.path.join(OPTIONS.source_dir, "INSTALL.md")) as f:
            text = f.read()
        heading = "| machine | `uname -m` | `dpkg --print-architecture` | file |"
        self.assertIn(heading, text)
        table = text.split(heading, 1)[1].split("\n\n", 1)[0]
        rows = []
        for line in table.strip().splitlines()[1:]:
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            machine, uname, dpkg, files = cells
            rows.append((machine, uname.strip("`"), dpkg.strip("`"),
                         [name.replace("VERSION", OPTIONS.version)
                          for name in re.findall(r"`([^`]+)`", files)]))
        return rows

    def test_every_file_is_named_for_the_machines_it_fits(self):
        by_file = {}
        for name in OPTIONS.release_dir:
            linux_platform = under_test.platform(name)
            for kind, file_names in made(linux_platform).items():
                if kind in ("deb", "tgz", "rpm", "pacman"):
                    for file_name in file_names:
                        by_file[file_name] = (kind, linux_platform.facts)
        named = set()
        for machine, uname, dpkg, files in self.rows():
            with self.subTest(machine):
                self.assertTrue(files)
                for name in files:
                    self.assertIn(name, by_file)
                    kind, platform_facts = by_file[name]
                    if kind == "deb":
                        self.assertEqual(dpkg, platform_facts["debian"], name)
                    self.assertIn(uname, {platform_facts["machine"]}
                                  | self.ALSO_SERVES.get(platform_facts["machine"], set()), name)
                    named.add(name)
        self.assertEqual(sorted(set(by_file) - named), [])


class SourceArchive(unittest.TestCase):
    """The source archive holds the tree of the commit, and the commit's
    time for a build that has no git."""

    def test_holds_the_tree_of_the_commit_and_its_time(self):
        prefix = "varnolt-%s/" % OPTIONS.version
        tree = output("git", "-C", OPTIONS.source_dir, "ls-tree", "-r", "HEAD").splitlines()
        # git's modes: 100755 for a program, 100644 for any other file.
        expected = {prefix + line.split("\t", 1)[1]:
                    0o755 if line.split()[0] == "100755" else 0o644 for line in tree}
        with tarfile.open(package(os.path.dirname(OPTIONS.source_archive),
                                  os.path.basename(OPTIONS.source_archive))) as archive:
            members = archive.getmembers()
            files = {m.name: m.mode for m in members if m.isfile()}
            epoch = archive.extractfile(prefix + "cmake/release-epoch").read()
        self.assertEqual(files, expected)
        self.assertTrue(all(m.name.startswith(prefix) or m.name + "/" == prefix
                            for m in members))
        commit_time = output("git", "-C", OPTIONS.source_dir, "log", "-1", "--format=%ct")
        self.assertEqual(epoch.decode(), commit_time)
        self.assertEqual({m.mtime for m in members}, {int(commit_time)})


def source_recipe():
    """The recipe the source archive's build made beside it."""
    folder = os.path.dirname(OPTIONS.source_archive)
    return os.path.join(folder, platforms.manifest(folder)["pkgbuild"][0])


class SourceRecipe(unittest.TestCase):
    """The recipe an Arch user builds the release from, as the release
    publishes it (PKGBUILD): makepkg, as an unprivileged user, takes the
    source archive it names by its digest (from the folder it runs in,
    where makepkg looks before it would download), builds it with this
    machine's compiler and packs the release's files, whose program gives
    the transcript; an archive that is not the release's is refused."""

    def makepkg(self, archive):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        shutil.copy(source_recipe(), os.path.join(work, "PKGBUILD"))
        shutil.copy(archive, os.path.join(work, os.path.basename(OPTIONS.source_archive)))
        command = ["makepkg", "--nodeps", "--noconfirm", "--nocolor"]
        if os.geteuid() == 0:
            # makepkg refuses root: the user nobody, by number, owning the
            # folder it works in.
            for parent, folders, files in os.walk(work):
                for name in [parent] + [os.path.join(parent, n) for n in folders + files]:
                    os.chown(name, 65534, 65534)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        result = subprocess.run(command, cwd=work, env=dict(
            os.environ, HOME=work, PKGEXT=".pkg.tar.zst", SOURCE_DATE_EPOCH=str(OPTIONS.epoch)),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900, check=False)
        return result.returncode, result.stdout.decode(errors="replace"), work

    def test_makepkg_builds_the_release_from_its_source_archive(self):
        status, said, work = self.makepkg(OPTIONS.source_archive)
        self.assertEqual(status, 0, said)
        made, = [name for name in os.listdir(work) if name.endswith(".pkg.tar.zst")]
        self.assertEqual(made, "varnolt-%s-%s-%s.pkg.tar.zst" % (
            OPTIONS.version, OPTIONS.pacman_release, os.uname().machine))
        members = pacman_contents(os.path.join(work, made))
        self.assertEqual(sorted(name for name, member in members.items()
                                if member["type"] == "file" and not name.startswith(".")),
                         [name for name, _ in PACMAN_TREE])
        root = os.path.join(work, "unpacked")
        os.makedirs(root)
        subprocess.run(["bsdtar", "-xf", os.path.join(work, made), "-C", root], check=True)
        result = subprocess.run([os.path.join(root, PROGRAM)], input=SESSION,
                                stdout=subprocess.PIPE, timeout=60, check=False)
        self.assertEqual((result.returncode, result.stdout), (0, transcript(SESSION)))

    def test_an_archive_that_is_not_the_releases_is_refused(self):
        with tempfile.TemporaryDirectory() as scratch:
            changed = os.path.join(scratch, "changed.tar.gz")
            with open(OPTIONS.source_archive, "rb") as f:
                data = bytearray(f.read())
            data[-100] ^= 0x01
            with open(changed, "wb") as f:
                f.write(data)
            status, said, work = self.makepkg(changed)
        self.assertNotEqual(status, 0, said)
        self.assertIn("did not pass the validity check", said)
        self.assertFalse([name for name in os.listdir(work) if name.endswith(".pkg.tar.zst")])


def arguments(parser):
    script.add_options(parser, "source-dir", "version", "epoch", "description", "dist-dir",
                       "windows-release-dir")
    parser.add_argument("--rpm-release", required=True, help="the RPM packages' release")
    parser.add_argument("--pacman-release", required=True,
                        help="the pacman packages' release (pkgrel)")
    parser.add_argument("--release-date", required=True,
                        help="the date of the release timestamp, YYYY-MM-DD")
    parser.add_argument("--source-archive", help="the source archive, where there is one")
    script.add_release_dirs(parser)
    parser.add_argument("--platform", choices=platforms.TABLE, default="native",
                        help="whose Linux release the Linux tests check")
    parser.add_argument("--roots", help="the Debian roots debian_roots.py made")


if __name__ == "__main__":
    script.main(OPTIONS, arguments)
