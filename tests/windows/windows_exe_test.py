"""The Windows program's file: a 32-bit console program for Intel 80386 that
needs no DLL beside Windows' own, carrying the application icon, the file
properties Windows shows for it and its application manifest."""

import argparse
import os
import re
import struct
import subprocess
import unittest

import xml.etree.ElementTree as ElementTree

import script
import under_test

OPTIONS = argparse.Namespace()
OBJDUMP = "i686-w64-mingw32-objdump"


def aligned(offset):
    return (offset + 3) & ~3


def version_node(data, at=0):
    """One node of a version resource and where the next one starts: its
    key, its value (text, or bytes for a binary one) and its children."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = aligned(key_end + 2)
    # A text value's length counts its UTF-16 units, the terminator too.
    value_size = value_length * 2 if is_text else value_length
    value = data[value_at:value_at + value_size]
    if is_text:
        value = value.decode("utf-16-le").rstrip("\0")
    children, child_at = [], aligned(value_at + value_size)
    while child_at < at + length:
        child, child_at = version_node(data, child_at)
        children.append(child)
        child_at = aligned(child_at)
    return (key, value, children), at + length


def output(*command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, check=True,
                          **options).stdout.decode()


class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = output(OBJDUMP, "-p", OPTIONS.program)

    def test_is_a_32_bit_console_program_for_intel_80386(self):
        self.assertIn("file format pei-i386", self.headers)
        self.assertRegex(self.headers, r"Magic\s+010b\s+\(PE32\)")
        self.assertRegex(self.headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")

    def test_header_asks_for_aslr_and_dep_and_carries_the_release_time(self):
        # DllCharacteristics: DYNAMIC_BASE (0x40), with the relocations that
        # let the loader move the program, and NX_COMPAT (0x100), and nothing
        # else that a 32-bit program could ask for.
        flags = int(re.search(r"DllCharacteristics\s+([0-9a-f]+)", self.headers).group(1), 16)
        self.assertEqual(flags, 0x40 | 0x100)
        self.assertRegex(self.headers, r"\.reloc")
        with open(OPTIONS.program, "rb") as f:
            image = f.read()
        pe_at, = struct.unpack_from("<I", image, 0x3C)
        time_date_stamp, = struct.unpack_from("<I", image, pe_at + 8)
        self.assertEqual(time_date_stamp, OPTIONS.epoch)

    def test_imports_only_windows_own_libraries(self):
        imported = re.findall(r"DLL Name: (\S+)", self.headers)
        self.assertEqual(sorted(imported), ["KERNEL32.dll", "msvcrt.dll"])

    def test_carries_one_icon_group_500_with_the_application_icon(self):
        resources = output("wrestool", "-l", OPTIONS.program)
        self.assertEqual(re.findall(r"--type=14 --name=(\S+)", resources), ["500"])
        self.assertEqual(len(re.findall(r"--type=3 ", resources)), 1)
        group = subprocess.run(["wrestool", "-x", "-t14", "-n500", OPTIONS.program],
                               stdout=subprocess.PIPE, check=True).stdout
        listing = output("icotool", "-l", "-", input=group)
        self.assertEqual(listing.split(), [
            "--icon", "--index=1", "--width=32", "--height=32",
            "--bit-depth=4", "--palette-size=16"])
        # The image is the committed icon's, byte for byte.
        image = subprocess.run(["wrestool", "-x", "--raw", "-t3", OPTIONS.program],
                               stdout=subprocess.PIPE, check=True).stdout
        with open(os.path.join(OPTIONS.source_dir, "resources", "varnolt.ico"), "rb") as f:
            self.assertEqual(image, f.read()[22:])

    def test_manifest_runs_it_as_invoked_on_windows_7_to_11(self):
        resources = output("wrestool", "-l", OPTIONS.program)
        self.assertEqual(re.findall(r"--type=24 --name=(\S+)", resources), ["1"])
        data = subprocess.run(["wrestool", "-x", "--raw", "--type=24", OPTIONS.program],
                              stdout=subprocess.PIPE, check=True).stdout
        manifest = ElementTree.fromstring(data)
        names = {"asm": "urn:schemas-microsoft-com:asm.v1",
                 "asm3": "urn:schemas-microsoft-com:asm.v3",
                 "compatibility": "urn:schemas-microsoft-com:compatibility.v1"}
        self.assertEqual(manifest.tag, "{%s}assembly" % names["asm"])
        identity = manifest.find("asm:assemblyIdentity", names)
        self.assertEqual((identity.get("type"), identity.get("version"),
                          identity.get("processorArchitecture")),
                         ("win32", OPTIONS.version + ".0", "x86"))
        [level] = manifest.findall("asm3:trustInfo/asm3:security/asm3:requestedPrivileges/"
                                   "asm3:requestedExecutionLevel", names)
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        supported = {os_entry.get("Id") for os_entry in manifest.findall(
            "compatibility:compatibility/compatibility:application/compatibility:supportedOS",
            names)}
        self.assertEqual(supported, {
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
        })
        # Nothing that would change how the program meets its bytes, such as
        # a UTF-8 code page.
        self.assertIsNone(manifest.find(".//{*}activeCodePage"))

    def test_version_resource_names_the_program_and_its_version(self):
        resources = output("wrestool", "-l", OPTIONS.program)
        self.assertEqual(len(re.findall(r"--type=16 ", resources)), 1)
        data = subprocess.run(["wrestool", "-x", "--raw", "--type=16", OPTIONS.program],
                              stdout=subprocess.PIPE, check=True).stdout
        (key, fixed, blocks), _ = version_node(data)
        self.assertEqual(key, "VS_VERSION_INFO")

        major, minor, patch = (int(part) for part in OPTIONS.version.split("."))
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from(
            "<6I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        self.assertEqual((file_ms, file_ls), (major << 16 | minor, patch << 16))
        self.assertEqual((product_ms, product_ls), (major << 16 | minor, patch << 16))

        blocks = {key: children for key, _, children in blocks}
        [(language, _, strings)] = blocks["StringFileInfo"]
        self.assertEqual(language, "040904B0")  # U.S. English, Unicode
        self.assertEqual({key: value for key, value, _ in strings}, {
            "CompanyName": "Kestrelvane",
            "FileDescription": OPTIONS.description,
            "FileVersion": OPTIONS.version + ".0",
            "InternalName": os.path.basename(OPTIONS.program),
            "OriginalFilename": os.path.basename(OPTIONS.program),
            "ProductName": "VARNOLT",
            "ProductVersion": OPTIONS.version + ".0",
        })
        [(_, translation, _)] = blocks["VarFileInfo"]
        self.assertEqual(struct.unpack("<HH", translation), (0x0409, 1200))


def arguments(parser):
    script.add_options(parser, "source-dir")
    parser.add_argument("--windows-build", required=True,
                        help="the Windows build, whose manifest names its program")
    parser.add_argument("--description", required=True,
                        help="the project's description, which the file's is")


def find_program():
    OPTIONS.program = under_test.built_program(OPTIONS.windows_build)


if __name__ == "__main__":
    script.main(OPTIONS, arguments, then=find_program, build="windows_build")
