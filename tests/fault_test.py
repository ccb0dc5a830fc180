"""The built program under faults of its surroundings: standard input closed
or empty, standard output a closed pipe or a full device, and megabytes of
bytes of every kind."""

import argparse
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import unittest

from varnolt_texts import SENTENCE_KEPT, SENTENCE_PROMPT, transcript, welcome

PROGRAM = []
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
                result = subprocess.run(PROGRAM, stdout=subprocess.PIPE,
                                        timeout=30, check=False, **options)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, welcome() + SENTENCE_PROMPT)


class StandardOutput(unittest.TestCase):
    def run_into_closed_pipe(self, stdin, **options):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            return subprocess.run(PROGRAM, stdin=stdin, stdout=writer,
                                  timeout=30, check=False, **options)
        finally:
            os.close(writer)

    def test_closed_pipe_ends_the_program_by_sigpipe(self):
        with input_file(SESSION) as stdin:
            result = self.run_into_closed_pipe(stdin)
        self.assertEqual(result.returncode, -signal.SIGPIPE)

    def test_closed_pipe_with_sigpipe_ignored_reads_to_the_end(self):
        with input_file(SESSION) as stdin:
            result = self.run_into_closed_pipe(stdin, preexec_fn=ignore_sigpipe)
            self.assertEqual(result.returncode, 0)
            # The file offset is shared with the program: it read everything.
            self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), len(SESSION))

    def test_full_device_reads_to_the_end_and_ends_with_status_0(self):
        with input_file(SESSION) as stdin, open("/dev/full", "wb") as full:
            result = subprocess.run(PROGRAM, stdin=stdin, stdout=full,
                                    timeout=30, check=False)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), len(SESSION))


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
        rng = random.Random(5)
        data = random_input(rng, 3 * 1024 * 1024)
        with input_file(data) as stdin, tempfile.TemporaryFile() as out:
            result = subprocess.run(["/usr/bin/time", "-f", "%M"] + PROGRAM,
                                    stdin=stdin, stdout=out, stderr=subprocess.PIPE,
                                    timeout=120, check=False)
            self.assertEqual(result.returncode, 0)
            out.seek(0)
            written = out.read()
        expected = transcript(data)
        self.assertEqual(len(written), len(expected))
        self.assertTrue(written == expected, "the transcript differs from the model")
        # Memory stays that of a small program, whatever the input's size.
        peak_kib = int(re.findall(rb"(\d+)\s*$", result.stderr)[-1])
        self.assertLess(peak_kib, 16 * 1024)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM[:] = [args.program]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
