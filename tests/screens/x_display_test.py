"""The screens' displays themselves (x_display.Display): that displays
started at once, as by two test runs in two build folders, are each their
own, and that a display stays as it is when its last client goes, so that
the next one is let in (an X server that resets then refuses a client
connecting in that moment: "Can't open display").

    x_display_test.py
"""

import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor

from x_display import Display

# As many displays at once as the screen tests of two runs start.
AT_ONCE = 6
# Short clients one after another: each is the display's last as it goes.
CLIENTS_IN_TURN = 20


class Displays(unittest.TestCase):
    def test_displays_started_at_once_are_each_their_own(self):
        with ThreadPoolExecutor(AT_ONCE) as pool:
            starts = [pool.submit(Display) for _ in range(AT_ONCE)]
        # Every display that started is closed, whichever failed to.
        for start in starts:
            if start.exception() is None:
                self.addCleanup(start.result().close)
        displays = [start.result() for start in starts]
        names = [display.name for display in displays]
        self.assertEqual(len(set(names)), AT_ONCE, names)
        # Each takes clients, and a mark set on one is on no other.
        marks = {}
        for number, display in enumerate(displays):
            marks[display.name] = "display %d" % number
            self.set_mark(display, marks[display.name])
        for display in displays:
            self.assertEqual(self.mark(display), marks[display.name], display.name)

    def test_a_display_stays_as_it_is_when_its_last_client_goes(self):
        display = Display()
        self.addCleanup(display.close)
        self.set_mark(display, "kept")
        for turn in range(CLIENTS_IN_TURN):
            client = subprocess.run(["xdotool", "getdisplaygeometry"], env=display.environment,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
            self.assertEqual(client.returncode, 0, "client %d on %s: %s" % (
                turn, display.name, client.stdout.decode(errors="replace")))
        # A reset would have taken the root window's properties with it.
        self.assertEqual(self.mark(display), "kept")

    def set_mark(self, display, text):
        """A property on the display's root window, which lasts as long as
        the server does not reset."""
        subprocess.run(["xprop", "-root", "-f", "VARNOLT_MARK", "8s", "-set", "VARNOLT_MARK",
                        text], env=display.environment, check=True)

    def mark(self, display):
        shown = display.run("xprop", "-root", "VARNOLT_MARK").decode()
        return shown.partition(" = ")[2].strip().strip('"') or shown.strip()


if __name__ == "__main__":
    unittest.main(verbosity=2)
