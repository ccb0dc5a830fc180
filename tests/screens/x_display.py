"""A screen of the test's own: Xvfb on a free display, windows on it read as
a person sees them, from screenshots (ImageMagick's import) by colour class,
and keys typed into them with xdotool, as a user types them."""

import os
import subprocess
import tempfile
import time

import numpy

# How long a screen may take to appear; only a fault comes near it.
DEADLINE = 60.0

# The colour classes a screen is read by, each a test on the red, green and
# blue of every pixel at once; the first a pixel passes is its class.
CLASSES = {
    "red": lambda r, g, b: (r > 120) & (g < 90) & (b < 90),
    "green": lambda r, g, b: (g > 120) & (r < 110) & (b < 110),
    "blue": lambda r, g, b: (b > 100) & (r < 60) & (g < 60),
    "white": lambda r, g, b: (r > 235) & (g > 235) & (b > 235),
    "magenta": lambda r, g, b: (r > 200) & (b > 200) & (g < 60),
    "yellow": lambda r, g, b: (r > 150) & (g > 150) & (b < 60),
    "grey": lambda r, g, b: ((r > 120) & (r < 225) & (abs(r - g) < 20)
                             & (abs(g - b) < 20)),
    "black": lambda r, g, b: (r < 40) & (g < 40) & (b < 40),
}


class Picture:
    """A screenshot: its size and, for each colour class, where its pixels
    are."""

    def __init__(self, ppm, exact=None):
        # P6, the width, the height and 255, each after whitespace, then the
        # pixels after one more.
        header = ppm.split(maxsplit=4)
        self.width, self.height = int(header[1]), int(header[2])
        pixels = numpy.frombuffer(ppm[len(ppm) - 3 * self.width * self.height:], numpy.uint8)
        r, g, b = (pixels.reshape(self.height, self.width, 3)[:, :, i].astype(int)
                   for i in range(3))
        # One colour exactly, by the name "exact": a cursor's, say, which
        # no edge of a letter comes near more than now and then.
        if exact is not None:
            self.masks = {"exact": (abs(r - exact[0]) <= 1) & (abs(g - exact[1]) <= 1)
                          & (abs(b - exact[2]) <= 1)}
        else:
            self.masks = {}
        taken = numpy.zeros((self.height, self.width), bool)
        for name, test in CLASSES.items():
            mask = test(r, g, b) & ~taken
            taken |= mask
            self.masks[name] = mask

    def count(self, name):
        return int(self.masks[name].sum())

    def centre(self, name):
        """The middle of the class's pixels, as the median of their places:
        a few strays do not move it."""
        ys, xs = numpy.nonzero(self.masks[name])
        if len(xs) == 0:
            return None
        return float(numpy.median(xs)), float(numpy.median(ys))

    def box(self, name):
        """The smallest rectangle holding every pixel of the class: left,
        top, right, bottom; None where there is none."""
        ys, xs = numpy.nonzero(self.masks[name])
        if len(xs) == 0:
            return None
        return int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())


class Display:
    """Xvfb on a display of its own:
    - -displayfd: the server takes the first display whose socket no other
      server holds, and says which, so that test runs at once, in one build
      folder or in two, never share one;
    - -noreset: a server resets when its last client goes (here the probe
      below) and refuses a client connecting meanwhile ("Can't open
      display"), a moment that a busy machine makes long enough to meet."""

    def __init__(self):
        self.log = tempfile.TemporaryFile()
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", "1280x800x24",
             "-nolisten", "tcp"], pass_fds=[write], stdout=self.log, stderr=subprocess.STDOUT)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.server.wait()
            said = self.server_said()
            self.log.close()
            raise AssertionError("Xvfb found no display; it said:\n%s" % said)
        self.name = ":" + number
        self.environment = dict(os.environ, DISPLAY=self.name)
        # Xvfb names its display once it takes clients; the first one let
        # in shows it.
        deadline = time.monotonic() + DEADLINE
        while subprocess.run(["xdotool", "getdisplaygeometry"], env=self.environment,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            if time.monotonic() > deadline or self.server.poll() is not None:
                said = self.server_said()
                self.close()
                raise AssertionError("Xvfb did not start on %s; it said:\n%s" % (self.name, said))
            time.sleep(0.05)

    def server_said(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def run(self, *command):
        return subprocess.run(command, env=self.environment, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=False).stdout

    def start(self, command, **options):
        """Starts command on the display; what it says goes to a file, for
        the failure that it would explain."""
        self.said = tempfile.TemporaryFile()
        return subprocess.Popen(command, env=dict(self.environment, **options.pop("env", {})),
                                stdout=self.said, stderr=subprocess.STDOUT, **options)

    def window(self, process, name=None):
        """The id of the window the process shows, once it is mapped; with
        name, the window of that name, whoever shows it (wine's console is
        another process's)."""
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            query = ["--name", name] if name else ["--pid", str(process.pid)]
            found = self.run("xdotool", "search", "--onlyvisible", *query).split()
            if found:
                return found[-1].decode()
            # wine hands its console to another process and may go itself.
            if process.poll() is not None and not name:
                break
            time.sleep(0.05)
        self.said.seek(0)
        raise AssertionError("no window appeared on %s; the program said:\n%s"
                             % (self.name, self.said.read().decode(errors="replace")))

    def picture(self, window, exact=None):
        return Picture(self.run("import", "-window", window, "-depth", "8", "ppm:-"), exact)

    def wait_for(self, window, predicate, what, exact=None, describe=None):
        """Polls the window's screenshots until predicate(picture) holds; on
        failure, describe(picture), if given, says what the last one showed."""
        deadline = time.monotonic() + DEADLINE
        while True:
            picture = self.picture(window, exact)
            if predicate(picture):
                return picture
            if time.monotonic() > deadline:
                # Named by the display too: another run's would be at once.
                path = os.path.join(os.environ.get("TMPDIR", "/tmp"), "screen-%s-%s.png"
                                    % (self.name[1:], what.replace(" ", "-")))
                self.run("import", "-window", window, path)
                shown = "; it showed %s" % describe(picture) if describe else ""
                raise AssertionError("%s never came on %s (last screen: %s%s)"
                                     % (what, self.name, path, shown))
            time.sleep(0.05)

    def keys(self, window, *keys):
        """Keys pressed with the pointer in the window, which takes them; a
        key with a modifier (shift+Prior) as a person presses it, the
        modifier down first and up last, each a moment apart, since some
        terminals read the modifiers' state apart from the key."""
        self.run("xdotool", "mousemove", "--window", window, "5", "5")
        self.run("xdotool", "windowfocus", window)
        for key in keys:
            *modifiers, name = key.split("+")
            command = ["xdotool"]
            for modifier in modifiers:
                command += ["keydown", "--delay", "30", modifier]
            command += ["key", "--delay", "30", name]
            for modifier in reversed(modifiers):
                command += ["keyup", "--delay", "30", modifier]
            self.run(*command)

    def type(self, window, text):
        self.run("xdotool", "mousemove", "--window", window, "5", "5")
        self.run("xdotool", "type", "--delay", "20", text)

    def close(self):
        if getattr(self, "said", None) is not None:
            self.said.close()
        self.server.terminate()
        self.server.wait()
        self.log.close()
