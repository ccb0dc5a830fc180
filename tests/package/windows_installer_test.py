"""The Windows installer as a Windows user meets it, under wine: installed
with msiexec into a fresh prefix, the installed program run, upgraded by a
later version, a downgrade refused, and everything removed again; and its
tables read back with msiinfo.

The installer comes from the Windows release build; one not built is a
failure, not a skip."""

import argparse
import os
import re
import struct
import subprocess
import tempfile
import unittest

import platforms
import script
import under_test
from varnolt_texts import SESSION, transcript

OPTIONS = argparse.Namespace()
INSTALL_FOLDER = r"C:\Program Files\VARNOLT"
UNINSTALL_KEY = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# msiexec's status for an installation that a launch condition ended.
ERROR_INSTALL_FAILURE = 1603
# Seconds from 1601, where a Windows FILETIME counts from, to 1970.
FILETIME_EPOCH = 11644473600


def made():
    """What the Windows release build made, as its manifest names it."""
    return platforms.manifest(OPTIONS.windows_release_dir)


def installed_program():
    """Where the installer puts the program."""
    return INSTALL_FOLDER + "\\" + made()["program"][0]


def program():
    """The program the installer holds: the Windows release build's, or
    the signed release's."""
    return under_test.built_program(OPTIONS.windows_release_dir, OPTIONS.signed_release)


def installer():
    """The installer under test: the Windows release build's, or the signed
    release's."""
    folder = (os.path.join(OPTIONS.signed_release, "dist") if OPTIONS.signed_release
              else OPTIONS.windows_release_dir)
    path = os.path.join(folder, made()["msi"][0])
    if not os.path.exists(path):
        raise AssertionError("no installer %s: build it with its release workflow" % path)
    return path


def msi_table(msi, table):
    """The rows of one table, as dictionaries by column name."""
    text = subprocess.run(["msiinfo", "export", msi, table], stdout=subprocess.PIPE,
                          check=True).stdout.decode()
    lines = text.split("\r\n") if "\r\n" in text else text.split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def msi_property(msi, name):
    return {row["Property"]: row["Value"] for row in msi_table(msi, "Property")}[name]


def shortcut_target(lnk):
    """The description and the local path a shell link (.lnk) points at,
    read from its header, its LinkInfo and its first string."""
    flags, = struct.unpack_from("<I", lnk, 0x14)
    has_id_list, has_link_info, has_name, unicode = (
        flags & 0x1, flags & 0x2, flags & 0x4, flags & 0x80)
    at = 0x4C
    if has_id_list:
        id_list_size, = struct.unpack_from("<H", lnk, at)
        at += 2 + id_list_size
    path = None
    if has_link_info:
        info_size, _, info_flags, _, base_path_at = struct.unpack_from("<5I", lnk, at)
        if info_flags & 0x1:
            end = lnk.index(b"\0", at + base_path_at)
            path = lnk[at + base_path_at:end].decode("latin-1")
        at += info_size
    description = None
    if has_name:
        count, = struct.unpack_from("<H", lnk, at)
        size = count * 2 if unicode else count
        description = lnk[at + 2:at + 2 + size].decode("utf-16-le" if unicode else "latin-1")
        # Wine counts, and writes, the string's terminator too.
        description = description.rstrip("\0")
    return description, path


class Prefix:
    """A fresh wine prefix of its own, as a new Windows machine."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.environment = dict(
            os.environ, WINEPREFIX=os.path.join(self.folder.name, "prefix"), WINEDEBUG="-all",
            # No web browser engines to offer, and no menu entries of wine's
            # own on this machine for the shortcuts made in the prefix.
            WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        self.run(["wineboot", "-u"])
        self.run(["wineserver", "-w"])

    def run(self, command, check=True, **options):
        return subprocess.run(command, env=self.environment, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=check, timeout=300, **options)

    def drive_c(self, windows_path):
        return os.path.join(self.environment["WINEPREFIX"], "drive_c",
                            *windows_path[len("C:\\"):].split("\\"))

    def msiexec(self, *arguments, check=True):
        return self.run(["wine", "msiexec"] + list(arguments) + ["/qn"], check=check)

    def uninstall_entries(self):
        """Every VARNOLT in Installed apps: its key, with its values (as
        text, a number as 0x...)."""
        listing = self.run(["wine", "reg", "query", UNINSTALL_KEY, "/s"]).stdout.decode("latin-1")
        entries, values = {}, None
        for line in listing.splitlines():
            if line.startswith(UNINSTALL_KEY + "\\"):
                values = entries.setdefault(line[len(UNINSTALL_KEY) + 1:].strip(), {})
            elif values is not None and line.startswith("    "):
                name, _, value = (line.strip().split("    ", 2) + ["", ""])[:3]
                values[name] = value
        return {key: values for key, values in entries.items()
                if values.get("DisplayName") == "VARNOLT"}

    def start_menu_shortcuts(self):
        """Every VARNOLT.lnk in a Start menu's Programs, the machine's or
        the user's (wine puts a per-machine shortcut in the user's)."""
        found = []
        for root, _, files in os.walk(os.path.join(self.environment["WINEPREFIX"], "drive_c")):
            if root.endswith(os.path.join("Start Menu", "Programs")) and "VARNOLT.lnk" in files:
                found.append(os.path.join(root, "VARNOLT.lnk"))
        return found

    def close(self):
        self.run(["wineserver", "-k"], check=False)
        self.run(["wineserver", "-w"], check=False)
        self.folder.cleanup()


class InstallAndRemove(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()

    def test_installs_runs_and_is_removed_without_a_trace(self):
        prefix = self.prefix
        prefix.msiexec("/i", installer())

        installed_file = prefix.drive_c(installed_program())
        with open(installed_file, "rb") as installed, open(program(), "rb") as built:
            self.assertEqual(installed.read(), built.read())

        [shortcut] = prefix.start_menu_shortcuts()
        with open(shortcut, "rb") as f:
            description, target = shortcut_target(f.read())
        self.assertEqual((description, target),
                         (OPTIONS.description, installed_program()))

        [(product_code, entry)] = prefix.uninstall_entries().items()
        self.assertEqual(product_code, msi_property(installer(), "ProductCode"))
        self.assertEqual((entry["Publisher"], entry["DisplayVersion"]),
                         ("Kestrelvane", OPTIONS.version))
        self.assertEqual((entry["NoModify"], entry["NoRepair"]), ("0x1", "0x1"))
        # Installed apps shows the icon the product registered.
        packed = "".join(product_code.strip("{}").split("-"))
        packed = (packed[7::-1] + packed[11:7:-1] + packed[15:11:-1]
                  + "".join(packed[i + 1] + packed[i] for i in range(16, 32, 2)))
        products = prefix.run(["wine", "reg", "query",
                               r"HKLM\Software\Classes\Installer\Products\\" + packed,
                               "/v", "ProductIcon"]).stdout.decode("latin-1")
        icon = re.search(r"ProductIcon\s+REG_SZ\s+(.+)", products).group(1).strip()
        with open(prefix.drive_c(icon), "rb") as cached, \
                open(os.path.join(OPTIONS.source_dir, "resources", "varnolt.ico"), "rb") as ico:
            self.assertEqual(cached.read(), ico.read())

        result = prefix.run(["wine", installed_program()], check=False,
                            input=SESSION.replace(b"\n", b"\r\n"))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, transcript(SESSION).replace(b"\n", b"\r\n"))

        prefix.msiexec("/x", installer())
        self.assertFalse(os.path.exists(prefix.drive_c(INSTALL_FOLDER)))
        self.assertEqual(prefix.start_menu_shortcuts(), [])
        self.assertEqual(prefix.uninstall_entries(), {})


class Upgrade(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix()
        cls.scratch = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        cls.scratch.cleanup()

    def later_installer(self):
        """The same program packed as the next patch version."""
        major, minor, patch = OPTIONS.version.split(".")
        version = "%s.%s.%d" % (major, minor, int(patch) + 1)
        path = os.path.join(self.scratch.name,
                            made()["msi"][0].replace(OPTIONS.version, version))
        source = OPTIONS.source_dir
        subprocess.run([
            "/usr/bin/python3", os.path.join(source, "packaging", "windows", "make_msi.py"),
            "--wixl", "wixl", "--source", os.path.join(source, "packaging", "windows", "varnolt.wxs"),
            "--program", program(), "--icon", os.path.join(source, "resources", "varnolt.ico"),
            "--product", made()["name"][0], "--manufacturer", made()["publisher"][0],
            "--description", OPTIONS.description, "--upgrade-code", OPTIONS.upgrade_code,
            "--epoch", str(OPTIONS.epoch), "--version", version, "--output", path],
            stdout=subprocess.DEVNULL, check=True)
        return version, path

    def test_a_later_version_takes_its_place_and_an_earlier_one_is_refused(self):
        prefix = self.prefix
        prefix.msiexec("/i", installer())
        version, later = self.later_installer()
        prefix.msiexec("/i", later)
        [(product_code, entry)] = prefix.uninstall_entries().items()
        self.assertEqual(entry["DisplayVersion"], version)
        self.assertEqual(product_code, msi_property(later, "ProductCode"))
        self.assertNotEqual(product_code, msi_property(installer(), "ProductCode"))

        # Refused by the launch condition that Tables checks for its message,
        # which a quiet install only logs as the reason it ended.
        refused = prefix.msiexec("/i", installer(), check=False)
        # A Unix process status keeps only the low 8 bits of Windows' own.
        self.assertEqual(refused.returncode, ERROR_INSTALL_FAILURE & 0xFF)
        [(_, entry)] = prefix.uninstall_entries().items()
        self.assertEqual(entry["DisplayVersion"], version)


class Tables(unittest.TestCase):
    """What the installer says, read back as Windows Installer reads it."""

    def test_product_properties(self):
        properties = {row["Property"]: row["Value"] for row in msi_table(installer(), "Property")}
        self.assertEqual({name: properties.get(name) for name in [
            "ProductName", "Manufacturer", "ProductVersion", "ALLUSERS", "ARPPRODUCTICON",
            "ARPNOMODIFY", "ARPNOREPAIR"]}, {
            "ProductName": "VARNOLT", "Manufacturer": "Kestrelvane",
            "ProductVersion": OPTIONS.version, "ALLUSERS": "1",
            "ARPPRODUCTICON": "varnolt.ico", "ARPNOMODIFY": "1", "ARPNOREPAIR": "1"})
        # Fixed for ever, and the product code fixed for each version.
        self.assertEqual(properties["UpgradeCode"], "{%s}" % OPTIONS.upgrade_code)
        self.assertRegex(properties["ProductCode"], r"^\{[0-9A-F-]{36}\}$")
        icons = [row["Name"] for row in msi_table(installer(), "Icon")]
        self.assertEqual(icons, ["varnolt.ico"])

    def test_folder_shortcut_and_upgrades(self):
        folders = {row["Directory"]: (row["Directory_Parent"], row["DefaultDir"])
                   for row in msi_table(installer(), "Directory")}
        self.assertEqual(folders["INSTALLDIR"], ("ProgramFilesFolder", "VARNOLT"))
        [shortcut] = msi_table(installer(), "Shortcut")
        self.assertEqual({key: shortcut[key] for key in [
            "Directory_", "Name", "Target", "Description", "Icon_", "WkDir"]}, {
            "Directory_": "ProgramMenuFolder", "Name": "VARNOLT",
            "Target": "[#varnolt.exe]", "Description": OPTIONS.description,
            "Icon_": "", "WkDir": "INSTALLDIR"})
        [condition] = msi_table(installer(), "LaunchCondition")
        self.assertEqual((condition["Condition"], condition["Description"]),
                         ("NOT WIX_DOWNGRADE_DETECTED",
                          "A later version of VARNOLT is already installed."))
        upgrades = msi_table(installer(), "Upgrade")
        self.assertEqual(sorted((row["VersionMin"], row["VersionMax"], row["ActionProperty"])
                                for row in upgrades),
                         sorted([("", OPTIONS.version, "WIX_UPGRADE_DETECTED"),
                                 (OPTIONS.version, "", "WIX_DOWNGRADE_DETECTED")]))

    def test_summary_carries_the_release_timestamp(self):
        summary = subprocess.run(["msiinfo", "suminfo", installer()], stdout=subprocess.PIPE,
                                 check=True, env=dict(os.environ, TZ="UTC")).stdout.decode()
        fields = dict(line.split(": ", 1) for line in summary.splitlines() if ": " in line)
        self.assertEqual(fields["Template"], "Intel;1033")
        self.assertEqual(fields["Author"], "Kestrelvane")
        stamp = subprocess.run(["date", "-u", "-d", "@%d" % OPTIONS.epoch, "+%a %b %e %H:%M:%S %Y"],
                               stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        self.assertEqual((fields["Created"], fields["Last saved"]), (stamp, stamp))
        self.assertRegex(fields["Revision number (UUID)"], r"^\{[0-9A-F-]{36}\}$")


def arguments(parser):
    script.add_options(parser, "source-dir", "description", "windows-release-dir")
    parser.add_argument("--signed-release",
                        help="the folder signed_release.py made, whose installer and program to test")
    parser.add_argument("--upgrade-code", required=True)


if __name__ == "__main__":
    script.main(OPTIONS, arguments, build="windows_release_dir")
