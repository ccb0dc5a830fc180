"""The Windows program in wine's console window (wineconsole), as a Windows
user meets it, on a screen of the test's own (Xvfb), in a wine session of
its own (WINEPREFIX) that starts on that screen, typed into with xdotool
and read from screenshots:

    wine_console_test.py --build WINDOWS_BUILD

drives the program that the build's manifest names.

A batch file turns the console's text light red (color 0c) and writes 200
lines in it first, then starts the program. Each screen is waited for:
- the welcome, in the green of console attribute 2, below those lines, the
  scroll bar down the buffer;
- the prompt, in the bright white of attribute 15, and the codes, in the
  dark blue of attribute 1, each on a cleared buffer, nothing of before on
  it, with the scroll bar back at the top.
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time
import unittest


import numpy

from x_display import DEADLINE, Display

import script
import under_test

OPTIONS = argparse.Namespace()
# The console's colours as wine draws them: each attribute the program sets,
# and the light red (attribute 12) of the lines before.
ATTRIBUTE_COLOURS = {2: (0, 128, 0), 15: (255, 255, 255), 1: (0, 0, 128)}
BEFORE = (255, 0, 0)
# The scroll bar down the window's right edge, its up arrow button, and the
# trough its thumb moves in.
SCROLL_BAR_WIDTH = 17
ARROW_HEIGHT = 17
TROUGH = (245, 245, 245)


class WineConsole(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        name = os.path.basename(OPTIONS.program)
        shutil.copy(OPTIONS.program, os.path.join(self.folder, name))
        with open(os.path.join(self.folder, "session.bat"), "w", newline="\r\n") as f:
            f.write("@echo off\ncolor 0c\nfor /L %%i in (1,1,200) do echo before %%i\n"
                    + name + "\n")
        # The prefix made or brought up to date first, with no display, so
        # that no window of wine's own comes up on the test's; then every
        # process of that ended.
        subprocess.run(["wineboot", "-u"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, DISPLAY=""), check=True, timeout=300)
        subprocess.run(["wineserver", "-w"], check=True, timeout=300)
        self.display = Display()
        self.addCleanup(self.display.close)
        self.process = self.display.start(["wine", "wineconsole", "cmd", "/c", "session.bat"],
                                          cwd=self.folder)
        self.addCleanup(self.stop)
        self.window = self.display.window(self.process, name="cmd.exe")

    def stop(self):
        # The session's wine server, and every program of it, ends with it.
        subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False, timeout=60)
        subprocess.run(["wineserver", "-w"], check=False, timeout=60)
        self.process.wait(timeout=60)

    def window_pixels(self):
        ppm = self.display.run("import", "-window", self.window, "-depth", "8", "ppm:-")
        header = ppm.split(maxsplit=4)
        width, height = int(header[1]), int(header[2])
        return numpy.frombuffer(ppm[len(ppm) - 3 * width * height:],
                                numpy.uint8).reshape(height, width, 3)

    def text_count(self, window_pixels, colour):
        """How many pixels of text in colour the window shows, the scroll
        bar apart."""
        return int((window_pixels[:, :-SCROLL_BAR_WIDTH] == colour).all(axis=2).sum())

    def screen(self, colour, what, at_least=100, settled=lambda shown: True):
        """Waits for at least so many pixels of text in colour in the window
        and for settled(pixels) too: wine's console draws the text, the
        scroll bar and what a clear leaves each in steps of its own, which a
        busy machine spreads out. The window's pixels then."""
        deadline = time.monotonic() + DEADLINE
        while True:
            shown = self.window_pixels()
            if self.text_count(shown, colour) >= at_least and settled(shown):
                return shown
            if time.monotonic() > deadline:
                raise AssertionError(
                    "%s never came: %d pixels of text in %s, the scroll bar's thumb from row "
                    "%s, colours %s" % (what, self.text_count(shown, colour), colour,
                                        self.thumb_start(shown), sorted(self.colours(shown))))
            time.sleep(0.05)

    def thumb_start(self, window_pixels):
        """Where the scroll bar's thumb starts: the first row below the up
        arrow that is not the bar's trough; None with no thumb."""
        column = window_pixels[ARROW_HEIGHT:, -(SCROLL_BAR_WIDTH // 2)]
        thumb = numpy.nonzero(~(column == TROUGH).all(axis=1))[0]
        return int(thumb[0]) + ARROW_HEIGHT if len(thumb) else None

    def thumb_top(self, window_pixels):
        top = self.thumb_start(window_pixels)
        self.assertIsNotNone(top, "no scroll bar thumb")
        return top

    def colours(self, window_pixels):
        text = window_pixels[:, :-SCROLL_BAR_WIDTH].reshape(-1, 3)
        return {tuple(int(v) for v in c) for c in numpy.unique(text, axis=0)}

    def view_down(self, window_pixels):
        """The scroll bar says the view is down the buffer."""
        top = self.thumb_start(window_pixels)
        return top is not None and top > ARROW_HEIGHT

    def view_at_top(self, window_pixels):
        """The scroll bar, drawn (its trough showing), says the view is at
        the top: a bar not drawn yet has no trough above its thumb either."""
        column = window_pixels[ARROW_HEIGHT:, -(SCROLL_BAR_WIDTH // 2)]
        top = self.thumb_start(window_pixels)
        return (top is not None and top <= ARROW_HEIGHT
                and bool((column == TROUGH).all(axis=1).any()))

    def test_colours_clears_and_scroll_bar(self):
        # The welcome below the lines before, the view down the buffer that
        # holds them.
        welcome = self.screen(ATTRIBUTE_COLOURS[2], "the green welcome, the view down the buffer",
                              settled=self.view_down)
        self.assertIn(BEFORE, self.colours(welcome))
        self.assertGreater(self.thumb_top(welcome), ARROW_HEIGHT)

        self.display.keys(self.window, "Return")
        # Nothing but the text on black, nothing of before, the view back
        # at the top.
        prompt_colours = {(0, 0, 0), ATTRIBUTE_COLOURS[15]}
        prompt = self.screen(
            ATTRIBUTE_COLOURS[15], "the bright white prompt alone, the view at the top",
            settled=lambda shown: self.colours(shown) == prompt_colours
            and self.view_at_top(shown))
        self.assertEqual(self.colours(prompt), prompt_colours)
        self.assertLessEqual(self.thumb_top(prompt), ARROW_HEIGHT)

        self.display.type(self.window, "sos")
        self.display.keys(self.window, "Return")
        # "sos" and the line asking for Enter, below the prompt.
        self.screen(ATTRIBUTE_COLOURS[15], "sos and the line asking for Enter",
                    at_least=self.text_count(prompt, ATTRIBUTE_COLOURS[15]) + 200)
        self.display.keys(self.window, "Return")
        codes_colours = {(0, 0, 0), ATTRIBUTE_COLOURS[1]}
        codes = self.screen(
            ATTRIBUTE_COLOURS[1], "the blue codes alone, the view at the top",
            settled=lambda shown: self.colours(shown) - {ATTRIBUTE_COLOURS[15]} == codes_colours
            and self.view_at_top(shown))
        self.assertEqual(self.colours(codes) - {ATTRIBUTE_COLOURS[15]}, codes_colours)
        self.assertLessEqual(self.thumb_top(codes), ARROW_HEIGHT)


def arguments(parser):
    parser.add_argument("--build", required=True,
                        help="the Windows build, whose manifest names its program")


def find_program():
    OPTIONS.program = under_test.built_program(OPTIONS.build)


if __name__ == "__main__":
    script.main(OPTIONS, arguments, then=find_program)
