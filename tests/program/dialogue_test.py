"""The built program with both standard streams on live pipes, as a script
or `varnolt | tee log` would drive it: each answer is written only once the
text that asks for it has arrived, so a prompt kept back in a buffer while
the program waits fails the test instead of passing unseen."""

import fcntl
import os
import select
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import under_test
from varnolt_texts import CODE_SCREEN_TOP, SENTENCE_PROMPT, SHOW_PROMPT, codes, welcome

ENTER_ECHO = b"\n\n"
# (what the program must have written by now, the answer to it, in the
# pieces it is written in, each only once the program has read the one
# before); the input ends after the last. The second sentence comes in two
# pieces, the first shorter than the line read before it, so that the
# program reads a line without its newline while its input buffer still
# holds an earlier newline just past what it read.
DIALOGUE = [
    (welcome(), [b"\n"]),
    (ENTER_ECHO + SENTENCE_PROMPT, [b"sos\n"]),
    (SHOW_PROMPT, [b"\n"]),
    (ENTER_ECHO + CODE_SCREEN_TOP + codes(b"sos"), [b"\n"]),
    (ENTER_ECHO + SENTENCE_PROMPT, [b"sos", b"sos\n"]),
    (SHOW_PROMPT, [b"\n"]),
    (ENTER_ECHO + CODE_SCREEN_TOP + codes(b"sossos"), [b"\n"]),
    (ENTER_ECHO + SENTENCE_PROMPT, []),
]
# How long the program may take to write what it was asked for; only a fault
# comes near it.
DEADLINE = 60.0


def wait_until_read(pipe):
    """Waits until nothing written into pipe is left unread, or the
    deadline passes."""
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline:
        unread = fcntl.ioctl(pipe, termios.FIONREAD, b"\0\0\0\0")
        if int.from_bytes(unread, sys.byteorder) == 0:
            return
        time.sleep(0.01)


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
                for piece in answer:
                    wait_until_read(process.stdin)
                    process.stdin.write(target.typed(piece))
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
