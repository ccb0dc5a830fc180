"""The release's manifests for winget and Scoop, as their repositories and
clients read them: every field they require, each file's hash equal to
that of the file published beside it, the program's path inside the zip,
the installer's product code as the MSI holds it, and every file where
RELEASING.md says the download page publishes it. The names come from the
Windows release build's manifest; the checks are this file's own.

    package_managers_test.py --dist-dir DIST --windows-release-dir BUILD ...

DIST is a release packaging/release.sh made (a signed one names the signed
files)."""

import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import unittest
import zipfile

import yaml

import platforms
import script

OPTIONS = argparse.Namespace()
IDENTIFIER = "Kestrelvane.VARNOLT"
MANIFEST_VERSION = "1.10.0"
LICENCE = "All rights reserved"
# What winget requires of each file of a multi-file manifest, and of each
# installer; a zip's also needs its nested installer.
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"],
}
INSTALLER_REQUIRED = ["Architecture", "InstallerType", "InstallerUrl", "InstallerSha256"]


def made():
    return platforms.manifest(OPTIONS.windows_release_dir)


def published(name):
    path = os.path.join(OPTIONS.dist_dir, name)
    if not os.path.exists(path):
        raise AssertionError("no %s: make the release with packaging/release.sh" % path)
    return path


def sha256(name):
    with open(published(name), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def download_url(name):
    """Where the download page publishes a file of the release, as
    RELEASING.md says."""
    return "%s/%s/%s" % (made()["downloads"][0], OPTIONS.version, name)


def msi_property(msi, name):
    text = subprocess.run(["msiinfo", "export", msi, "Property"], stdout=subprocess.PIPE,
                          check=True).stdout.decode()
    rows = [line.split("\t") for line in text.replace("\r\n", "\n").split("\n")[3:] if line]
    return dict(rows)[name]


def strings_only(value):
    """Every scalar of a document read as YAML, where a reader could take
    one for something else (a number, a date, true)."""
    if isinstance(value, dict):
        return all(isinstance(key, str) and strings_only(item) for key, item in value.items())
    if isinstance(value, list):
        return all(strings_only(item) for item in value)
    return isinstance(value, str)


class ReleasingSaysWhere(unittest.TestCase):
    def test_releasing_names_the_folder_every_manifest_points_into(self):
        with open(os.path.join(OPTIONS.source_dir, "RELEASING.md")) as f:
            releasing = f.read()
        self.assertIn("`%s/VERSION/`" % made()["downloads"][0], releasing)


class Winget(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The layout of winget's community repository: by the identifier's
        # first letter, its parts and the version.
        cls.folder = published(os.path.join("winget", "manifests", "k", "Kestrelvane",
                                            "VARNOLT", OPTIONS.version))
        cls.files = {}
        for kind, name in [("version", IDENTIFIER + ".yaml"),
                           ("defaultLocale", IDENTIFIER + ".locale.en-US.yaml"),
                           ("installer", IDENTIFIER + ".installer.yaml")]:
            with open(os.path.join(cls.folder, name)) as f:
                cls.files[kind] = f.read()

    def document(self, kind):
        return yaml.safe_load(self.files[kind])

    def test_the_version_is_three_files_and_nothing_else(self):
        self.assertEqual(sorted(os.listdir(self.folder)), sorted([
            IDENTIFIER + ".yaml", IDENTIFIER + ".locale.en-US.yaml",
            IDENTIFIER + ".installer.yaml"]))

    def test_every_file_has_what_winget_requires_as_text(self):
        for kind, required in REQUIRED.items():
            with self.subTest(kind):
                document = self.document(kind)
                self.assertEqual([field for field in required if not document.get(field)], [])
                self.assertTrue(strings_only(document), self.files[kind])
                self.assertEqual((document["PackageIdentifier"], document["PackageVersion"],
                                  document["ManifestType"], document["ManifestVersion"]),
                                 (IDENTIFIER, OPTIONS.version, kind, MANIFEST_VERSION))
                # The schema's address, which editors and the repository's
                # checks read, on the first line.
                self.assertEqual(self.files[kind].split("\n", 1)[0],
                                 "# yaml-language-server: $schema=https://aka.ms/"
                                 "winget-manifest.%s.%s.schema.json" % (kind, MANIFEST_VERSION))

    def test_the_default_locale_names_the_product_as_the_packages_do(self):
        locale = self.document("defaultLocale")
        self.assertEqual(self.document("version")["DefaultLocale"], locale["PackageLocale"])
        self.assertEqual((locale["Publisher"], locale["PackageName"], locale["PackageUrl"],
                          locale["ShortDescription"], locale["License"]),
                         ("Kestrelvane", "VARNOLT", "https://kestrelvane.example/varnolt",
                          OPTIONS.description, LICENCE))

    def installers(self):
        installer = self.document("installer")
        by_type = {entry["InstallerType"]: entry for entry in installer["Installers"]}
        self.assertEqual(len(by_type), len(installer["Installers"]))
        return by_type

    def test_each_installer_is_a_file_of_the_release_with_its_hash(self):
        installers = self.installers()
        self.assertEqual(sorted(installers), sorted(kind for kind in ["zip", "msi"]
                                                    if kind in made()))
        for kind, entry in installers.items():
            with self.subTest(kind):
                name = made()[kind][0]
                self.assertEqual([field for field in INSTALLER_REQUIRED if not entry.get(field)],
                                 [])
                # The 32-bit program, which every Windows runs.
                self.assertEqual(entry["Architecture"], "x86")
                self.assertEqual(entry["InstallerUrl"], download_url(name))
                self.assertRegex(entry["InstallerSha256"], r"^[0-9A-F]{64}$")
                self.assertEqual(entry["InstallerSha256"].lower(), sha256(name))

    def test_the_zip_is_a_portable_program_with_its_command(self):
        entry = self.installers()["zip"]
        self.assertEqual(entry["NestedInstallerType"], "portable")
        [nested] = entry["NestedInstallerFiles"]
        program = made()["program"][0]
        self.assertEqual(nested, {"RelativeFilePath": program, "PortableCommandAlias": "varnolt"})
        with zipfile.ZipFile(published(made()["zip"][0])) as archive:
            self.assertIn(nested["RelativeFilePath"], archive.namelist())

    def test_the_msi_installs_for_the_machine_with_its_own_product_code(self):
        entry = self.installers()["msi"]
        msi = published(made()["msi"][0])
        self.assertEqual(entry["Scope"], "machine")
        self.assertEqual(entry["ProductCode"], msi_property(msi, "ProductCode"))
        self.assertEqual(entry["AppsAndFeaturesEntries"],
                         [{"UpgradeCode": msi_property(msi, "UpgradeCode")}])

    def test_the_release_date_is_the_release_timestamps(self):
        date = datetime.datetime.fromtimestamp(OPTIONS.epoch, datetime.timezone.utc)
        self.assertEqual(self.document("installer")["ReleaseDate"], date.strftime("%Y-%m-%d"))


class Scoop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(published(os.path.join("scoop", "varnolt.json"))) as f:
            cls.manifest = json.load(f)
        cls.zip = made()["zip"][0]

    def test_it_has_what_a_bucket_requires_and_names_the_product(self):
        manifest = self.manifest
        self.assertEqual((manifest["version"], manifest["homepage"], manifest["license"],
                          manifest["description"]),
                         (OPTIONS.version, "https://kestrelvane.example/varnolt", LICENCE,
                          OPTIONS.description))

    def test_the_zip_is_at_the_top_level_with_its_hash_and_program(self):
        manifest = self.manifest
        # Scoop on 64-bit Windows refuses a manifest with a 32-bit URL only.
        self.assertNotIn("architecture", manifest)
        self.assertEqual(manifest["url"], download_url(self.zip))
        self.assertRegex(manifest["hash"], r"^[0-9a-f]{64}$")
        self.assertEqual(manifest["hash"], sha256(self.zip))
        self.assertEqual(manifest["bin"], made()["program"][0])
        with zipfile.ZipFile(published(self.zip)) as archive:
            self.assertIn(manifest["bin"], archive.namelist())

    def test_checkver_and_autoupdate_find_the_next_release(self):
        checkver, autoupdate = self.manifest["checkver"], self.manifest["autoupdate"]
        self.assertEqual(checkver["url"], made()["downloads"][0] + "/")
        # The download page names the zip of the latest release.
        later = self.zip.replace(OPTIONS.version, "10.20.30")
        self.assertEqual(re.search(checkver["regex"], "<a href=\"%s\">" % later).group(1),
                         "10.20.30")
        self.assertEqual(autoupdate["url"].replace("$version", OPTIONS.version),
                         self.manifest["url"])
        # That release's SHA256SUMS, beside its zip, gives the zip's hash.
        self.assertEqual(autoupdate["hash"]["url"], "$baseurl/SHA256SUMS")
        regex = autoupdate["hash"]["regex"].replace("$sha256", "([a-fA-F0-9]{64})").replace(
            "$basename", re.escape(self.zip))
        with open(published("SHA256SUMS")) as f:
            self.assertEqual(re.findall(regex, f.read()), [sha256(self.zip)])


def arguments(parser):
    script.add_options(parser, "source-dir", "description", "dist-dir", "windows-release-dir")


if __name__ == "__main__":
    script.main(OPTIONS, arguments, build="windows_release_dir")
