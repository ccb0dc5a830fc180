"""What cannot read the table of platforms (cmake/platforms.txt) or the
version agrees with them: the presets name no platform of their own, no
toolchain file stands for one platform, and the version is stated once, in
project(), with the release notes' first entry for it and no version in the
documents a user reads; and every link between the documents resolves.
(INSTALL.md's table of which file fits which machine is checked against
what the release builds made, with the packages.)"""

import json
import os
import re
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.join(HERE, "..")
import platforms

TABLE = platforms.TABLE
# The development builds, each a preset: this machine's, the Windows
# program's (its tests run under wine beside this machine's), the sanitizer
# and fuzzing builds, and the source archive's.
DEVELOPMENT_PRESETS = {"default", "windows", "asan", "fuzz", "source"}


# The documents a user reads, which say VERSION where a file name has it.
USERS_DOCUMENTS = ["README.md", "INSTALL.md", "doc/browser.md", "doc/performance.md",
                   "doc/terminals.md", "doc/testing.md", "doc/windows.md"]


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(varnolt\s+VERSION (\S+)", f.read()).group(1)


class Presets(unittest.TestCase):
    def test_no_preset_and_no_toolchain_file_is_a_platforms_own(self):
        with open(os.path.join(SOURCE_DIR, "CMakePresets.json")) as f:
            everything = json.load(f)
        configure = {p["name"]: p for p in everything["configurePresets"]}
        self.assertEqual(set(configure), DEVELOPMENT_PRESETS)
        self.assertEqual(configure["windows"]["cacheVariables"]["VARNOLT_PLATFORM"], "windows")
        self.assertFalse([p for p in configure.values() if "toolchainFile" in p])
        self.assertEqual([w["name"] for w in everything.get("workflowPresets", [])], ["source"])
        self.assertNotIn("packagePresets", everything)
        toolchains = sorted(name for name in os.listdir(os.path.join(SOURCE_DIR, "cmake"))
                            if re.search(r"(linux|mingw|wasm|wasi|toolchain).*\.cmake$", name))
        self.assertEqual(toolchains, ["toolchain.cmake"])

    def test_every_platform_has_the_facts_its_packages_need(self):
        for name, facts in TABLE.items():
            with self.subTest(name):
                self.assertIn(facts["link"], {"dynamic", "static"})
                kinds = (facts["packages"] or "").split(",")
                if name != "native":
                    self.assertTrue(facts["triplet"] and facts["compiler"])
                if "deb" in kinds:
                    self.assertTrue(facts["debian"])
                if "tgz" in kinds:
                    self.assertTrue(facts["machine"])
                if "rpm" in kinds:
                    self.assertTrue(facts["rpm"])
                # The Arch family's architectures go with its pacman
                # packages, both or neither.
                self.assertEqual("pacman" in kinds, bool(facts["arch"]))


class Version(unittest.TestCase):
    def test_the_release_notes_first_entry_is_the_version(self):
        latest = subprocess.run(
            ["dpkg-parsechangelog", "--file", os.path.join(SOURCE_DIR, "CHANGELOG"),
             "--show-field", "Version"], stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertEqual(latest.strip(), project_version())

    def test_the_users_documents_name_no_version(self):
        for name in USERS_DOCUMENTS:
            with self.subTest(name), open(os.path.join(SOURCE_DIR, name)) as f:
                self.assertNotIn(project_version(), f.read())
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            self.assertIn("VERSION", f.read())


def documents():
    """The tree's Markdown documents, build folders and npm's left out."""
    for folder, folders, files in os.walk(SOURCE_DIR):
        folders[:] = [f for f in folders
                      if not f.startswith((".", "build", "dist")) and f != "node_modules"]
        for name in files:
            if name.endswith(".md"):
                yield os.path.relpath(os.path.join(folder, name), SOURCE_DIR)


def slug(heading):
    """The anchor a Markdown heading gets, as the forges make it."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


class Documents(unittest.TestCase):
    def test_every_link_between_the_documents_resolves(self):
        for name in documents():
            with open(os.path.join(SOURCE_DIR, name)) as f:
                text = f.read()
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                with self.subTest(name, link=target):
                    linked = os.path.normpath(os.path.join(os.path.dirname(name), path)) \
                        if path else name
                    self.assertTrue(os.path.exists(os.path.join(SOURCE_DIR, linked)), linked)
                    if anchor:
                        with open(os.path.join(SOURCE_DIR, linked)) as f:
                            headings = re.findall(r"^#+ (.*)$", f.read(), re.MULTILINE)
                        self.assertIn(anchor, [slug(h) for h in headings])


if __name__ == "__main__":
    unittest.main(verbosity=2)
