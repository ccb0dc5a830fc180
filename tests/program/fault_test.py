"""The built program under faults of its surroundings: standard input closed
or empty, standard output a closed pipe or a full device, and megabytes of
bytes of every kind. On every platform the program reads its input to the
end, writes nothing to standard error and ends with status 0, but where a
closed pipe ends it by SIGPIPE."""

import os
import random
import signal
import subprocess
import tempfile
import unittest

import under_test
from varnolt_texts import SENTENCE_KEPT, SENTENCE_PROMPT, transcript, welcome

SESSION = b"\nsos\n\n\nhi there\n\n\n" * 2000


def input_file(data):
    """A file holding data, opened for reading from its start."""
    f = tempfile.TemporaryFile()
    f.write(data)
    f.seek(0)
    return f


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


class StandardInput(unittest.TestCase):
    def test_closed_or_empty_input_ends_after_the_first_prompt(self):
        def close_stdin():
            os.close(0)

        for name, options in [("closed", {"preexec_fn": close_stdin}),
                              ("dev_null", {"stdin": subprocess.DEVNULL})]:
            with self.subTest(name):
                target = under_test.TARGET
                result = subprocess.run(target.command, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60,
                                        check=False, **options)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, target.written(welcome() + SENTENCE_PROMPT))
                self.assertEqual(result.stderr, b"")


class StandardOutput(unittest.TestCase):
    def run_session(self, stdout, **options):
        """Runs a long session into stdout; returns the result and how much
        of the input the program read (its file offset is shared with the
        test's)."""
        with input_file(SESSION) as stdin:
            result = subprocess.run(under_test.TARGET.command, stdin=stdin, stdout=stdout,
                                    stderr=subprocess.PIPE, timeout=60, check=False,
                                    **options)
            return result, os.lseek(stdin.fileno(), 0, os.SEEK_CUR)

    def run_into_closed_pipe(self, **options):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            return self.run_session(writer, **options)
        finally:
            os.close(writer)

    def test_closed_pipe(self):
        result, read = self.run_into_closed_pipe()
        self.assertEqual(result.returncode, under_test.TARGET.closed_pipe_status)
        self.assertEqual(result.stderr, b"")
        if under_test.TARGET.closed_pipe_status == 0:
            # Where no signal ends it, the program reads on to the end.
            self.assertEqual(read, len(SESSION))

    def test_closed_pipe_with_sigpipe_ignored_reads_to_the_end(self):
        result, read = self.run_into_closed_pipe(preexec_fn=ignore_sigpipe)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(read, len(SESSION))

    def test_full_device_reads_to_the_end_and_ends_with_status_0(self):
        with open("/dev/full", "wb") as full:
            result, read = self.run_session(full)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(read, len(SESSION))


def random_input(rng, size):
    """Lines of every length near the limit and of bytes of every kind."""
    pieces, total = [], 0
    kinds = [
        lambda n: bytes(rng.randrange(256) for _ in range(n)).replace(b"\n", b""),
        lambda n: bytes(rng.choice(b"abcxyz019 \0\x1b\x7f\x80\xff\r") for _ in range(n)),
        lambda n: b"e" * n,
    ]
    while total < size:
        length = rng.choice([0, 1, 2, rng.randrange(100),
                             SENTENCE_KEPT - 1, SENTENCE_KEPT, SENTENCE_KEPT + 1,
                             SENTENCE_KEPT + 2, SENTENCE_KEPT + 3])
        line = rng.choice(kinds)(length)
        pieces.append(line + b"\n")
        total += len(line) + 1
    data = b"".join(pieces)
    return data[:-1]  # no final newline


class Garbage(unittest.TestCase):
    def test_megabytes_of_every_kind_of_byte_give_the_exact_transcript(self):
        target = under_test.TARGET
        data = random_input(random.Random(5), 3 * 1024 * 1024)
        if target.wine:
            # Byte 0x1A would end the input at once there; the transcript
            # tests pin what it does on each platform.
            data = data.replace(b"\x1a", b"")
        with input_file(data) as stdin, tempfile.TemporaryFile() as out:
            result = subprocess.run(["/usr/bin/time", "-f", "%M"] + target.command,
                                    stdin=stdin, stdout=out, stderr=subprocess.PIPE,
                                    timeout=300, check=False)
            self.assertEqual(result.returncode, 0)
            out.seek(0)
            written = out.read()
        expected = target.written(transcript(target.read(data)))
        self.assertEqual(len(written), len(expected))
        self.assertTrue(written == expected, "the transcript differs from the model")
        # Nothing but the peak memory figure reaches standard error.
        self.assertRegex(result.stderr, rb"\A\d+\n\Z")
        if not target.wine:
            # Memory stays that of a small program, whatever the input's
            # size (under wine the figure is wine's own).
            self.assertLess(int(result.stderr), 16 * 1024)


if __name__ == "__main__":
    under_test.run_tests()
