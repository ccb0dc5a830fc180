"""The write system calls of a full code screen, counted with strace, into
a pipe, a file and /dev/null: the codes go out in blocks, never a write a
code: at most MOST_WRITES writes, and as many as the performance table
(doc/performance.md) states for that kind of output, each but the last at
least SMALLEST_BLOCK bytes. And what standard output is, a terminal or a
pipe, is asked once, not again for every sentence."""

import os
import re
import subprocess
import tempfile
import unittest

import under_test
from varnolt_texts import CODE_SCREEN_TOP, SENTENCE_KEPT, codes

PERFORMANCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "performance.md")
# Every write of codes but the last carries at least this much.
SMALLEST_BLOCK = 4 * 1024
# A full code screen, some 250 KB, takes at most this many writes.
MOST_WRITES = 64
# One traced write to standard output: its first bytes and its result. A
# write through WASI (Node's) is a writev of the C library's buffer and the
# new bytes: its first bytes are those of its pieces.
WRITE = re.compile(r'^write\(1, "(.*?)"(?:\.\.\.)?, \d+\)\s+= (\d+)$'
                   r'|^writev\(1, \[(.*)\], \d+\)\s+= (\d+)$')
PIECE = re.compile(r'iov_base="(.*?)"(?:\.\.\.)?, iov_len=\d+')


def first_bytes(match):
    """The first bytes and the size a traced write or writev wrote."""
    if match.group(1) is not None:
        return match.group(1), int(match.group(2))
    return "".join(PIECE.findall(match.group(3))), int(match.group(4))


# Each kind of output, and the row of the performance table that states its
# writes.
SINKS = {
    "a pipe": "write system calls for a full code screen",
    "a file": "write system calls for a full code screen into a file or /dev/null",
    "/dev/null": "write system calls for a full code screen into a file or /dev/null",
}


def stated_count(row):
    with open(PERFORMANCE) as f:
        found = re.search(r"^\| %s \| (\d+) \|$" % re.escape(row), f.read(), re.MULTILINE)
    return int(found.group(1))


def traced(command, stdin, sink, *options):
    """The lines strace, given options, writes of a run into sink."""
    with tempfile.TemporaryDirectory() as scratch:
        trace = os.path.join(scratch, "trace")
        with open(os.path.join(scratch, "output"), "wb") as file:
            stdout = {"a pipe": subprocess.PIPE, "a file": file,
                      "/dev/null": subprocess.DEVNULL}[sink]
            subprocess.run(["strace", "-o", trace, "-e", "signal=none", *options] + command,
                           input=stdin, stdout=stdout, timeout=120, check=True)
        with open(trace) as f:
            return f.readlines()


def traced_writes(command, stdin, sink):
    """The writes to standard output of a run into sink, as (first bytes,
    size)."""
    lines = traced(command, stdin, sink, "-e", "trace=write,writev", "-s", "16")
    return [(text.encode().decode("unicode_escape").encode("latin-1"), size)
            for text, size in map(first_bytes, filter(None, map(WRITE.match, lines)))]


# A question about standard output: is it a terminal (ioctl), what kind of
# file is it (fstat and its kin). Traced with -f, a line starts with its
# process's id.
ASKS_OUTPUT = re.compile(r"^(?:\d+ +)?(?:ioctl|fstat|fstat64|newfstatat|statx)\(1, ")


def questions_of_output(command, stdin, sink):
    """How many times a run into sink asks what its standard output is."""
    lines = traced(command, stdin, sink, "-f", "-e",
                   "trace=ioctl,fstat,fstat64,newfstatat,statx")
    return sum(1 for line in lines if ASKS_OUTPUT.match(line))


class WriteCount(unittest.TestCase):
    def test_output_is_asked_about_once_not_every_sentence(self):
        # Each question is a system call in which a pipe's reader waits.
        for sink in ["a pipe", "/dev/null"]:
            with self.subTest(sink=sink):
                one, five = (questions_of_output(under_test.TARGET.command,
                                                 b"\n" + b"sos\n\n\n" * count, sink)
                             for count in (1, 5))
                self.assertEqual(five, one)

    def test_a_full_code_screen_takes_few_large_writes(self):
        sentence = b"0" * SENTENCE_KEPT  # the longest codes, as many as fit
        for sink, row in SINKS.items():
            with self.subTest(sink=sink):
                writes = traced_writes(under_test.TARGET.command,
                                       b"\n" + sentence + b"\n\n\n", sink)
                # The codes follow the code screen's top rows, the only
                # write of just those, and come before the echo of the Enter
                # that ends it.
                start = [text for text, _ in writes].index(CODE_SCREEN_TOP) + 1
                end = start
                while writes[end][0] != b"\n\n":
                    end += 1
                sizes = [size for _, size in writes[start:end]]
                self.assertEqual(sum(sizes), len(codes(sentence)))
                self.assertLessEqual(len(sizes), MOST_WRITES, sizes)
                self.assertEqual(len(sizes), stated_count(row), sizes)
                self.assertTrue(all(size >= SMALLEST_BLOCK for size in sizes[:-1]), sizes)


if __name__ == "__main__":
    under_test.run_tests()
