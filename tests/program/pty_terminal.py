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
# How long a screen may take to appear; only a fault comes near it.
DEADLINE = 60.0


class Terminal:
    def __init__(self, command, before=b"", stderr=None, ignore_hangup=False):
        """Starts command on a fresh terminal; before is what the terminal
        already shows when the program starts. Standard error goes to the
        terminal too, unless stderr says where. With ignore_hangup, the
        program starts with SIGHUP ignored, as under nohup."""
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
            if ignore_hangup:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)

        self.process = subprocess.Popen(
            command, stdin=slave, stdout=slave,
            stderr=slave if stderr is None else stderr,
            preexec_fn=become_session_leader, close_fds=True)
        os.close(slave)

    def _pump(self, timeout):
        if self.master is None:
            return False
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

    def wait_for(self, predicate, what="what was awaited", timeout=DEADLINE):
        """Reads output until predicate(self) holds; fails after timeout, or
        as soon as the program has ended and all it wrote is read (a program
        that cannot start fails at once), showing the screen as it stands."""
        deadline = time.monotonic() + timeout
        while not predicate(self):
            status = self.process.poll()
            if status is not None and not self._pump(0):
                raise AssertionError(
                    "the program ended, with status %d, before the terminal showed %s;"
                    " it shows, cursor at %s:\n%s"
                    % (status, what, self.cursor(), "\n".join(self.rows())))
            if time.monotonic() > deadline:
                raise AssertionError("the terminal never showed %s; it shows, cursor at %s:\n%s"
                                     % (what, self.cursor(), "\n".join(self.rows())))
            self._pump(0.05)

    def expect_screen(self, rows, cursor, timeout=DEADLINE):
        """Waits until the screen shows exactly rows (right-trimmed, blank
        rows to the bottom left out) with the cursor at (column, row)."""
        expected = list(rows) + [""] * (len(self.screen.display) - len(rows))
        self.wait_for(lambda t: t.rows() == expected and t.cursor() == cursor,
                      "this, cursor at %s:\n%s" % (cursor, "\n".join(rows)), timeout)

    def resize(self, columns, rows):
        """Resizes the terminal, as a user dragging its window would."""
        self.screen.resize(rows, columns)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, columns, 0, 0))

    def in_raw_mode(self):
        """Whether the terminal has been set to pass keys on unechoed, one
        at a time, as a console that reads them itself does."""
        local_modes = termios.tcgetattr(self.master)[3]
        return local_modes & (termios.ECHO | termios.ICANON) == 0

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

    def hang_up(self):
        """Closes the terminal's other end, as closing a terminal window
        does while the program runs; the program's reads then meet the end
        of input and its writes fail."""
        os.close(self.master)
        self.master = None

    def wait_exit(self, timeout=DEADLINE):
        """Waits for the program to end and reads all it wrote; returns its
        exit status."""
        deadline = time.monotonic() + timeout
        while self.process.poll() is None and time.monotonic() < deadline:
            self._pump(0.05)
        status = self.process.wait(timeout=1)
        # Its output is all in the terminal by now.
        while self._pump(0):
            pass
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        if self.master is not None:
            os.close(self.master)
