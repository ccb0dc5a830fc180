"""The README's quick start as a new user meets it: a Debian 12 machine
with nothing installed but its base system and apt, where the release's
source archive is unpacked. The README's commands, as they stand there,
install what the build needs and build and start the program."""

import argparse
import os
import re
import subprocess
import tarfile
import unittest

import script
from debian_roots import scratch_root
from varnolt_texts import transcript

OPTIONS = argparse.Namespace()
SESSION = b"\nsos\n\n"


def quick_start_commands():
    """The commands of the README's quick start that build the program: the
    lines of its first block of code."""
    with open(os.path.join(OPTIONS.source_dir, "README.md")) as f:
        section = f.read().split("\n## Quick start\n", 1)[1].split("\n## ", 1)[0]
    block = re.search(r"(?m)((?:^    \S.*\n)+)", section).group(1)
    return [line.strip() for line in block.splitlines()]


class QuickStart(unittest.TestCase):
    def in_root(self, command, session=b""):
        result = subprocess.run(
            ["chroot", self.root, "sh", "-ec", "cd /src && " + command], input=session,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1800, check=False,
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        return result.returncode, result.stdout

    def test_the_readmes_commands_build_and_start_the_program(self):
        self.root = scratch_root(self, OPTIONS.roots, "bookworm")
        with tarfile.open(OPTIONS.source_archive) as archive:
            archive.extractall(os.path.join(self.root, "tmp"))
        top = os.path.basename(OPTIONS.source_archive)[:-len(".tar.gz")]
        os.rename(os.path.join(self.root, "tmp", top), os.path.join(self.root, "src"))
        # An installed system has its package lists; a new root has none.
        status, said = self.in_root("apt-get update -q")
        self.assertEqual(status, 0, said)

        commands = quick_start_commands()
        self.assertRegex(commands[0], r"^sudo apt-get install ")
        self.assertTrue(commands[-1].endswith("./build/varnolt"), commands)
        # The user is root here, with no sudo.
        status, said = self.in_root(commands[0][len("sudo "):] + " -y")
        self.assertEqual(status, 0, said)
        for command in commands[1:]:
            status, said = self.in_root(command, session=SESSION)
            self.assertEqual(status, 0, said.decode(errors="replace"))
        self.assertTrue(said.endswith(transcript(SESSION)), said)


def arguments(parser):
    script.add_options(parser, "source-dir", "roots")
    parser.add_argument("--source-archive", required=True)


if __name__ == "__main__":
    script.main(OPTIONS, arguments)
