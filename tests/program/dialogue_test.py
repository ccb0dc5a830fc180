"""The built program with both standard streams on live pipes, as a script
or `varnolt | tee log` would drive it: each answer is written only once the
text that asks for it has arrived, so a prompt kept back in a buffer while
the program waits fails the test instead of passing unseen."""

import os
import select
import subprocess
import tempfile
import time
import unittest

import under_test
from varnolt_texts import CODE_SCREEN_TOP, SENTENCE_PROMPT, SHOW_PROMPT, codes, welcome

ENTER_ECHO = b"\n\n"
# (what the program must have written by now, the answer to it); the input
# ends after the last.
DIALOGUE = [
    (welcome(), b"\n"),
    (ENTER_ECHO + SENTENCE_PROMPT, b"sos\n"),
    (SHOW_PROMPT, b"\n"),
    (ENTER_ECHO + CODE_SCREEN_TOP + codes(b"sos"), b"\n"),
    (ENTER_ECHO + SENTENCE_PROMPT, None),
]
# How long the program may take to write what it was asked for; only a fault
# comes near it.
DEADLINE = 60.0


def read_until(fd, received, size):
    """Reads from fd into received until it holds size bytes, the pipe ends
    or the deadline passes."""
    deadline = time.monotonic() + DEADLINE
    while len(received) < size:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return
        data = os.read(fd, 65536)
        if not data:
            return
        received += data


class Dialogue(unittest.TestCase):
    def test_every_prompt_arrives_before_it_is_answered(self):
        target = under_test.TARGET
        with tempfile.TemporaryFile() as errors:
            process = subprocess.Popen(target.command, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=errors)
            self.addCleanup(process.kill)
            received, expected = bytearray(), b""
            for asked, answer in DIALOGUE:
                expected += target.written(asked)
                read_until(process.stdout.fileno(), received, len(expected))
                self.assertEqual(bytes(received), expected,
                                 "waiting for its answer, the program had not written %r"
                                 % asked)
                if answer is not None:
                    process.stdin.write(target.typed(answer))
                    process.stdin.flush()
            process.stdin.close()
            # The input ends at the start of a sentence: nothing more is
            # written, and the program ends with status 0.
            self.assertEqual(process.stdout.read(), b"")
            self.assertEqual(process.wait(timeout=DEADLINE), 0)
            errors.seek(0)
            self.assertEqual(errors.read(), b"")


if __name__ == "__main__":
    under_test.run_tests()
