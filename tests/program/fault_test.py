"""The built program under faults of its surroundings: standard input closed
or empty; standard output closed, a closed pipe, a full device, or cut off
mid-session; and megabytes of bytes of every kind. The program writes
nothing to standard error; it ends with status 0 at the end of its input,
with status 1 at the first write that fails, and by SIGPIPE where a closed
pipe raises it."""

import contextlib
import glob
import os
import random
import resource
import signal
import subprocess
import socket
import tempfile
import time
import unittest

import under_test
from varnolt_texts import SENTENCE_KEPT, SENTENCE_PROMPT, transcript, welcome

# Several times the program's 64 KiB input buffer, so that where the program
# stops reading shows even where the runtime reads ahead a whole buffer.
SESSION = b"\nsos\n\n\nhi there\n\n\n" * 10000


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
    """Output that cannot be written ends the program at that write with
    status 1: what was written before stays, nothing goes to standard error,
    and no more of the input is read."""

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

    def run_into_full_device(self):
        with open("/dev/full", "wb") as full:
            return self.run_session(full)

    def run_with_stdout_closed(self):
        return self.run_session(None, preexec_fn=lambda: os.close(1))

    def test_closed_pipe(self):
        result, read = self.run_into_closed_pipe()
        self.assertEqual(result.returncode, under_test.TARGET.closed_pipe_status)
        self.assertEqual(result.stderr, b"")
        # The welcome, the first write, comes before the first read.
        self.assertEqual(read, 0)

    def test_output_that_cannot_be_written_at_all_ends_the_program_with_status_1(self):
        for name, run in [
                ("full_device", self.run_into_full_device),
                ("closed_pipe_sigpipe_ignored",
                 lambda: self.run_into_closed_pipe(preexec_fn=ignore_sigpipe))]:
            with self.subTest(name):
                result, read = run()
                self.assertEqual(result.returncode, under_test.TARGET.lost_output_status)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(read, 0)

    def test_closed_stdout(self):
        target = under_test.TARGET
        result, read = self.run_with_stdout_closed()
        self.assertEqual(result.returncode, target.closed_output_status)
        self.assertEqual(result.stderr, b"")
        if target.closed_output_status == target.lost_output_status:
            self.assertEqual(read, 0)
        else:
            # What stands for the closed output took it all: the whole
            # input was read.
            self.assertEqual(read, len(SESSION))

    def test_output_lost_mid_session_keeps_what_was_written_before(self):
        # A file size limit cuts the output short at a byte of its own
        # choosing: the write that reaches it is short, the next one fails.
        limit = 100_003

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        target = under_test.TARGET
        with tempfile.TemporaryFile() as out:
            result, read = self.run_session(out, preexec_fn=limit_file_size)
            out.seek(0)
            written = out.read()
        expected = target.written(transcript(target.read(SESSION)))
        self.assertEqual(result.returncode, target.lost_output_status)
        self.assertEqual(result.stderr, b"")
        self.assertTrue(written == expected[:limit],
                        "%d bytes written, not the transcript's first %d" % (len(written), limit))
        # It stopped there, with most of the input still unread.
        self.assertLess(read, len(SESSION) // 2)


def writing_to_a_full_pipe(process):
    """Whether a thread of process waits in a write for room in a pipe."""
    for task in glob.glob("/proc/%d/task/*/wchan" % process.pid):
        with contextlib.suppress(OSError), open(task) as wchan:
            if "pipe_write" in wchan.read():
                return True
    return False


def wait_for(state, process, what):
    """Polls state() until it holds, while the process still runs."""
    deadline = time.monotonic() + 60
    while not state():
        if process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("%s never came (status %s)" % (what, process.poll()))
        time.sleep(0.01)


class SharedWithStandardError(unittest.TestCase):
    """A standard stream on the one pipe or socket that standard error is
    on, as 2>&1 makes it, while whatever runs the program writes its own
    notes there as it starts (Node, which puts a pipe it writes to into
    non-blocking mode, its warning): the program still waits for a full
    pipe to drain, and for input to come, as it does on any other."""

    def test_output_into_a_full_pipe_waits_for_it_to_drain(self):
        target = under_test.TARGET
        reader, writer = os.pipe()
        with input_file(SESSION) as stdin:
            process = subprocess.Popen(target.noted_command, stdin=stdin, stdout=writer,
                                       stderr=writer)
        os.close(writer)
        with open(reader, "rb") as drain:
            # Nothing is read until the pipe is full, so the program's next
            # write finds no room.
            wait_for(lambda: writing_to_a_full_pipe(process), process, "a full pipe")
            written = drain.read()
        self.assertEqual(process.wait(timeout=60), 0)
        # After whatever the runtime noted, the whole transcript.
        expected = target.written(transcript(target.read(SESSION)))
        self.assertTrue(written.endswith(expected), "%d bytes written, not the %d of the "
                        "transcript" % (len(written), len(expected)))

    def test_input_from_a_socket_waits_for_its_lines(self):
        target = under_test.TARGET
        ours, theirs = socket.socketpair()
        with ours, theirs:
            process = subprocess.Popen(target.noted_command, stdin=theirs,
                                       stdout=subprocess.PIPE, stderr=theirs)
            theirs.close()
            # The welcome is out, so the program is at its first read when
            # the input comes.
            welcome_text = target.written(welcome())
            written = process.stdout.read(len(welcome_text))
            self.assertEqual(written, welcome_text)
            ours.sendall(SESSION)
            ours.shutdown(socket.SHUT_WR)
            written += process.stdout.read()
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(written, target.written(transcript(target.read(SESSION))))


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
        if target.reports_own_memory:
            # Memory stays that of a small program, whatever the input's
            # size (under wine or qemu the figure is theirs).
            self.assertLess(int(result.stderr), 16 * 1024)


if __name__ == "__main__":
    under_test.run_tests()
