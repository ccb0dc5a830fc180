"""A program on a real pseudo-terminal, its output read by a terminal
emulator (pyte) so that tests see rows, colours and the cursor as a person
at the terminal would."""

import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time

import pyte

COLUMNS, ROWS = 80, 25


class Terminal:
    def __init__(self, command, env=None, before=b""):
        """Starts command on a fresh terminal; before is what the terminal
        already shows when the program starts."""
        self.screen = pyte.HistoryScreen(COLUMNS, ROWS, history=1000)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.stream.feed(before)
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.master = master

        def become_session_leader():
            # The terminal becomes the program's controlling terminal, so
            # Ctrl+C typed on it interrupts the program as it would a user's.
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            command, stdin=slave, stdout=slave, stderr=slave, env=env,
            preexec_fn=become_session_leader, close_fds=True)
        os.close(slave)

    def _pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the program has gone and the terminal with it
            return False
        if not data:
            return False
        self.raw += data
        self.stream.feed(data)
        return True

    def wait_for(self, predicate, timeout=20.0):
        """Reads output until predicate(self) holds; fails after timeout."""
        deadline = time.monotonic() + timeout
        while not predicate(self):
            if time.monotonic() > deadline:
                raise AssertionError("terminal never showed what was awaited:\n"
                                     + "\n".join(self.rows()))
            self._pump(0.05)

    def settle(self, quiet=0.3, timeout=20.0):
        """Reads output until the program has been quiet for a while."""
        deadline = time.monotonic() + timeout
        last = time.monotonic()
        while time.monotonic() - last < quiet and time.monotonic() < deadline:
            if self._pump(0.05):
                last = time.monotonic()

    def resize(self, columns, rows):
        """Resizes the terminal, as a user dragging its window would."""
        self.screen.resize(rows, columns)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, columns, 0, 0))

    def type(self, keys):
        os.write(self.master, keys)

    def rows(self):
        return [line.rstrip() for line in self.screen.display]

    def row(self, y):
        return self.screen.display[y].rstrip()

    def colour(self, x, y):
        """(foreground, bold) of the cell at column x, row y (from 0)."""
        cell = self.screen.buffer[y][x]
        return cell.fg, cell.bold

    def cursor(self):
        return self.screen.cursor.x, self.screen.cursor.y

    def pen(self):
        """The colour text written now would take."""
        return self.screen.cursor.attrs.fg, self.screen.cursor.attrs.bold

    def wait_exit(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while self.process.poll() is None and time.monotonic() < deadline:
            self._pump(0.05)
        self.settle(quiet=0.2)
        return self.process.wait(timeout=1)

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        os.close(self.master)
