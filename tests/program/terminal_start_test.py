"""The terminal tests (terminal_test.py) against a program that cannot
start, as a program for another processor does without its emulator, or
under a launcher that fails: each case fails as soon as the program has
ended, saying so and with what status, rather than waiting out a screen's
deadline (pty_terminal.DEADLINE) in every case."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

from pty_terminal import DEADLINE

HERE = os.path.dirname(os.path.abspath(__file__))
# The whole run's bound: one screen's deadline twice over, where waiting
# it out in each of the cases would take many.
RUN_BOUND = 2 * DEADLINE


class ProgramThatCannotStart(unittest.TestCase):
    def test_every_terminal_test_fails_at_once_saying_the_program_ended(self):
        with tempfile.TemporaryDirectory() as scratch:
            program = os.path.join(scratch, "varnolt")
            with open(program, "w") as f:
                f.write("#!/bin/sh\n"
                        "echo 'varnolt: cannot execute binary file: Exec format error' >&2\n"
                        "exit 126\n")
            os.chmod(program, 0o755)
            result = subprocess.run(
                [sys.executable, os.path.join(HERE, "terminal_test.py"), "--program", program],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=RUN_BOUND,
                check=False)
        said = result.stdout.decode(errors="replace")
        self.assertNotEqual(result.returncode, 0, said)
        ran = int(re.search(r"(?m)^Ran (\d+) tests? ", said).group(1))
        self.assertGreaterEqual(ran, 5, said)
        # Every case fails, each saying why: the program's end, and what it
        # showed on the terminal.
        failed = re.findall(r"(?m)^(?:FAIL|ERROR): ", said)
        self.assertGreaterEqual(len(failed), ran, said)
        self.assertEqual(said.count("the program ended, with status 126, before"), len(failed),
                         said)
        self.assertIn("cannot execute binary file", said)
        self.assertNotIn("never showed", said)


if __name__ == "__main__":
    unittest.main(verbosity=2)
