"""The Windows console backend on the real Console API: the console test
program runs under wine on a pseudo-terminal, where wine gives it a console
whose screen buffer it reads back. Its report comes on standard error."""

import tempfile
import unittest

import under_test
from pty_terminal import Terminal


class ConsoleApi(unittest.TestCase):
    def test_every_console_check_passes(self):
        with tempfile.TemporaryFile() as report:
            term = Terminal(under_test.TARGET.command, stderr=report)
            self.addCleanup(term.close)
            status = term.wait_exit()
            report.seek(0)
            text = report.read().decode(errors="replace")
        print(text, end="")
        self.assertRegex(text, r"(?m)^[1-9]\d* passed, 0 failed\r?$")
        self.assertEqual(status, 0, text)


if __name__ == "__main__":
    under_test.run_tests()
