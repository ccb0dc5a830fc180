"""What cannot read the table of platforms (cmake/platforms.txt) agrees with
it: the presets, each toolchain file, and the README's table of which file
fits which machine."""

import json
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.join(HERE, "..")
sys.path.insert(0, os.path.join(HERE, "program"))
import under_test  # noqa: E402

TABLE = under_test.TABLE


def presets():
    with open(os.path.join(SOURCE_DIR, "CMakePresets.json")) as f:
        return json.load(f)


def preset_names(platform):
    """The development and the release preset of a platform."""
    if platform == "native":
        return "default", "release"
    return platform, "release-" + platform


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(varnolt\s+VERSION (\S+)", f.read()).group(1)


def rpm_release():
    with open(os.path.join(SOURCE_DIR, "cmake", "packaging.cmake")) as f:
        return re.search(r"set\(VARNOLT_RPM_RELEASE (\S+)\)", f.read()).group(1)


def package_files(facts):
    """The files a platform's release build makes, by kind."""
    return under_test.package_names(facts, project_version(), rpm_release())


class Presets(unittest.TestCase):
    def test_each_platform_has_its_presets_and_nothing_else_has_one(self):
        everything = presets()
        configure = {p["name"]: p for p in everything["configurePresets"]}
        for name, facts in TABLE.items():
            development, release = preset_names(name)
            with self.subTest(name):
                self.assertIn(development, configure)
                toolchain = configure[development].get("toolchainFile")
                if facts["toolchain"]:
                    self.assertEqual(toolchain, "${sourceDir}/cmake/" + facts["toolchain"])
                else:
                    self.assertIsNone(toolchain)
                self.assertEqual(configure[release].get("inherits"), development)
                folder = "build-release" + ("" if name == "native" else "-" + name)
                self.assertEqual(configure[release]["binaryDir"], "${sourceDir}/" + folder)
                for kind in ["buildPresets", "testPresets", "packagePresets"]:
                    found = [p for p in everything[kind] if p["name"] == release]
                    self.assertEqual([p["configurePreset"] for p in found], [release], kind)
                # The packages are the table's, not the preset's.
                package, = [p for p in everything["packagePresets"] if p["name"] == release]
                self.assertNotIn("generators", package)
                workflow, = [w for w in everything["workflowPresets"] if w["name"] == release]
                self.assertEqual([(s["type"], s["name"]) for s in workflow["steps"]],
                                 [(step, release) for step in
                                  ["configure", "build", "test", "package"]])
        releases = {preset_names(name)[1] for name in TABLE}
        self.assertEqual({w["name"] for w in everything["workflowPresets"]} - {"source"},
                         releases)
        toolchains = {p.get("toolchainFile") for p in configure.values()} - {None}
        self.assertEqual(toolchains, {"${sourceDir}/cmake/" + f["toolchain"]
                                      for f in TABLE.values() if f["toolchain"]})

    def test_each_toolchain_file_names_its_own_platform(self):
        for name, facts in TABLE.items():
            if not facts["toolchain"]:
                continue
            with self.subTest(name):
                with open(os.path.join(SOURCE_DIR, "cmake", facts["toolchain"])) as f:
                    named = re.findall(r"^set\(VARNOLT_PLATFORM (\S+)\)$", f.read(), re.M)
                self.assertEqual(named, [name])


class Readme(unittest.TestCase):
    """The README's table of which file fits which machine."""

    # A program for a 32-bit ARM machine serves every later one too.
    ALSO_SERVES = {"armv6l": {"armv7l"}}

    def rows(self):
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            text = f.read()
        heading = "| machine | `uname -m` | `dpkg --print-architecture` | file |"
        self.assertIn(heading, text)
        table = text.split(heading, 1)[1].split("\n\n", 1)[0]
        rows = []
        for line in table.strip().splitlines()[1:]:
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            machine, uname, dpkg, files = cells
            rows.append((machine, uname.strip("`"), dpkg.strip("`"),
                         re.findall(r"`([^`]+)`", files)))
        return rows

    def test_every_file_is_named_for_the_machines_it_fits(self):
        linux = {name: facts for name, facts in TABLE.items() if name != "windows"}
        by_file = {}
        for facts in linux.values():
            for kind, name in package_files(facts).items():
                # The WebAssembly program and the page serve no one
                # machine: the README's own sections say where they run.
                if kind not in ("wasm", "web"):
                    by_file[name] = (kind, facts)
        named = set()
        for machine, uname, dpkg, files in self.rows():
            with self.subTest(machine):
                self.assertTrue(files)
                for name in files:
                    if name == "varnolt_%s_amd64.deb" % project_version():
                        self.assertEqual((uname, dpkg), ("x86_64", "amd64"))
                        continue
                    self.assertIn(name, by_file)
                    kind, facts = by_file[name]
                    if kind == "deb":
                        self.assertEqual(dpkg, facts["debian"], name)
                    else:
                        self.assertIn(uname, {facts["machine"]}
                                      | self.ALSO_SERVES.get(facts["machine"], set()), name)
                    named.add(name)
        self.assertEqual(sorted(set(by_file) - named), [])
        # The native build's Debian package is amd64's: the release is made
        # on a 64-bit PC.
        self.assertIn("varnolt_%s_amd64.deb" % project_version(),
                      [name for *_, files in self.rows() for name in files])


if __name__ == "__main__":
    unittest.main(verbosity=2)
