"""The program in the terminal windows people use, each on a screen of the
test's own (Xvfb), typed into as a user types (xdotool) and read from
screenshots by colour class, as a person sees it:

    terminal_window_test.py --program PROGRAM --terminal NAME

Before the program starts, the terminal shows 200 red lines. Each screen is
waited for, never slept for:
- the welcome: green, below the red lines, which it does not clear;
- the prompt: bright white on black, nothing of before left on it;
- the codes: blue on black, likewise;
each with the cursor where the program leaves it: under the last line of
the welcome and of the prompt, and after the codes. Where the terminal
keeps a scrollback, Shift+PageUp first shows the red lines above the
welcome, then, after each clear, nothing of before (rxvt-unicode keeps
them: it ignores the sequence that erases the scrollback, as TERMINALS
says).

TERMINALS is what each terminal is and how it starts here.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import script

from x_display import Display
from xterm_colours import PALETTE as XTERM_PALETTE

OPTIONS = argparse.Namespace()
# The terminal's own colours, which the program's never are: its text and
# its cursor magenta, on black.
FOREGROUND = "#ff00ff"
FONT = "DejaVu Sans Mono"


class Terminal:
    """How a terminal starts with a command, 80 by 24, in FONT and the
    colours above; its Debian package; whether it keeps a scrollback that
    Shift+PageUp shows; whether a clear empties that scrollback; and the
    colour of its cursor."""

    def __init__(self, command, package, scrollback=True, clear_empties_scrollback=True,
                 scroll_keys=("shift+Prior",), unscroll_keys=("shift+Next",), config=None,
                 cursor=(255, 0, 255), copy_mode=False):
        self.command, self.package, self.cursor = command, package, cursor
        self.copy_mode = copy_mode
        self.scrollback, self.clear_empties_scrollback = scrollback, clear_empties_scrollback
        self.scroll_keys, self.unscroll_keys = scroll_keys, unscroll_keys
        self.config = config or {}


LXTERMINAL_CONFIG = """[general]
fontname=%s 10
bgcolor=#000000
fgcolor=%s
scrollback=1000
cursorblinks=false
hidescrollbar=true
hidemenubar=true
geometry_columns=80
geometry_rows=24
""" % (FONT, FOREGROUND)

TERMINALS = {
    "xterm": Terminal(
        # -si: output does not move the view back down, so that a key typed
        # after Shift+PageUp shows on a view still scrolled back.
        ["xterm", "-geometry", "80x24", "-fa", FONT, "-fs", "10", "-bg", "black",
         "-fg", FOREGROUND, "-cr", FOREGROUND, "-sl", "1000", "-si", "-e"],
        "xterm"),
    "lxterminal": Terminal(
        ["lxterminal", "--no-remote", "--geometry=80x24", "-e"], "lxterminal",
        config={".config/lxterminal/lxterminal.conf": LXTERMINAL_CONFIG}),
    "rxvt-unicode": Terminal(
        ["urxvt", "-geometry", "80x24", "-fn", "xft:%s:size=10" % FONT, "-bg", "black",
         "-fg", FOREGROUND, "-cr", FOREGROUND, "-sl", "1000", "-si", "+sk", "+sb", "-e"],
        "rxvt-unicode", clear_empties_scrollback=False),
    "st": Terminal(
        ["st", "-g", "80x24", "-f", "%s:size=10" % FONT, "-e"], "stterm",
        # Its colours are built in: the cursor's is #cccccc.
        scrollback=False, cursor=(204, 204, 204)),
    "tmux-in-xterm": Terminal(
        ["xterm", "-geometry", "80x24", "-fa", FONT, "-fs", "10", "-bg", "black",
         "-fg", FOREGROUND, "-cr", FOREGROUND, "-e", "tmux", "new-session"], "tmux",
        # tmux's own history, in its copy mode; no status line, which is
        # green.
        scroll_keys=("ctrl+b", "bracketleft", "Prior"), unscroll_keys=("q",), copy_mode=True,
        config={".tmux.conf": "set -g status off\nset -g history-limit 1000\n"}),
}

KITTY_CONFIG = """font_family %s
font_size 10
foreground %s
background #000000
cursor %s
cursor_blink_interval 0
scrollback_lines 1000
remember_window_size no
initial_window_width 80c
initial_window_height 24c
window_padding_width 0
enable_audio_bell no
""" % (FONT, FOREGROUND, FOREGROUND) + "".join(
    "color%d %s\n" % (number, colour) for number, colour in enumerate(XTERM_PALETTE))

# Alacritty's own palette is not xterm's: its colours are set to xterm's.
ALACRITTY_CONFIG = """window:
  dimensions: {columns: 80, lines: 24}
font:
  normal: {family: "%s"}
  size: 10
scrolling:
  history: 1000
cursor:
  blinking: Never
colors:
  primary: {background: "#000000", foreground: "%s"}
  cursor: {text: "#000000", cursor: "%s"}
  normal: {%s}
  bright: {%s}
""" % (FONT, FOREGROUND, FOREGROUND, *(
    ", ".join('%s: "%s"' % (name, colour) for name, colour in zip(
        ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"], half))
    for half in (XTERM_PALETTE[:8], XTERM_PALETTE[8:])))

TERMINALS.update({
    # Both draw with OpenGL: here Mesa's software renderer. Neither takes a
    # key with a modifier from xdotool on a display with no window manager
    # (Shift+PageUp reaches the program as PageUp), so their scrollback is
    # not read here.
    "kitty": Terminal(["kitty"], "kitty", scrollback=False,
                      config={".config/kitty/kitty.conf": KITTY_CONFIG}),
    "alacritty": Terminal(["alacritty", "-e"], "alacritty", scrollback=False,
                          config={".config/alacritty/alacritty.yml": ALACRITTY_CONFIG}),
})

BEFORE = "".join("\033[31mbefore %d\033[0m\n" % line for line in range(1, 201))


class TerminalWindow(unittest.TestCase):
    def setUp(self):
        self.terminal = TERMINALS[OPTIONS.terminal]
        self.home = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.home)
        for path, text in self.terminal.config.items():
            os.makedirs(os.path.dirname(os.path.join(self.home, path)), exist_ok=True)
            with open(os.path.join(self.home, path), "w") as f:
                f.write(text)
        script = os.path.join(self.home, "session.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s' '%s'\nexec '%s'\n"
                    % (BEFORE.replace("\033", "'\"$(printf '\\033')\"'"), OPTIONS.program))
        os.chmod(script, 0o755)
        self.display = Display()
        self.addCleanup(self.display.close)
        self.process = self.display.start(
            self.terminal.command + [script], cwd=self.home,
            env={"HOME": self.home, "TMUX_TMPDIR": self.home, "NO_AT_BRIDGE": "1",
                 "LIBGL_ALWAYS_SOFTWARE": "1", "XDG_CONFIG_HOME": os.path.join(self.home,
                                                                            ".config")})
        self.addCleanup(self.stop)
        self.window = self.display.window(self.process)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        subprocess.run(["tmux", "kill-server"], env=dict(os.environ, TMUX_TMPDIR=self.home),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def wait_for(self, predicate, what):
        return self.display.wait_for(self.window, predicate, what)

    def scrolled_back(self, predicate, what):
        """Shift+PageUp (or the terminal's own keys), then the key x, whose
        echo shows that the terminal has taken both: the view, still
        scrolled back, once predicate holds, and the view back down."""
        self.display.keys(self.window, *self.terminal.scroll_keys)
        view = self.wait_for(predicate, what)
        self.display.keys(self.window, *self.terminal.unscroll_keys)
        return view

    def cursor_cell(self, picture):
        """The cell, (row, column) from 0 of the 80 by 24, that the cursor's
        block of the terminal's own colour is in; None with no block."""
        centre = picture.centre("exact")
        if centre is None or picture.count("exact") <= 40:
            return None
        return int(centre[1] * 24 / picture.height), int(centre[0] * 80 / picture.width)

    def assert_cursor_at(self, row, column):
        """The cursor, the terminal's block of its own colour, is in the cell
        at row and column (from 0) of the 80 by 24: waited for, since a
        terminal draws the screen's text and its cursor in steps of its own,
        which a busy machine spreads out."""
        picture = self.display.wait_for(
            self.window, lambda p: self.cursor_cell(p) == (row, column),
            "the cursor at row %d, column %d" % (row, column), exact=self.terminal.cursor,
            describe=lambda p: "the cursor at %s, %d pixels of its colour"
            % (self.cursor_cell(p), p.count("exact")))
        centre = picture.centre("exact")
        self.assertIsNotNone(centre, "no cursor")
        self.assertGreater(picture.count("exact"), 40, "no cursor block")
        cell = (int(centre[1] * 24 / picture.height), int(centre[0] * 80 / picture.width))
        self.assertEqual(cell, (row, column))

    def test_screens_colours_clears_cursor_and_scrollback(self):
        welcome = self.wait_for(lambda p: p.count("green") > 200, "the green welcome")
        red, green = welcome.box("red"), welcome.box("green")
        # The welcome does not clear: it stands below what was there.
        self.assertIsNotNone(red)
        self.assertLess(red[3], green[1])
        self.assertEqual(welcome.count("white") + welcome.count("blue"), 0)
        line = welcome.height / 24
        # Under "Press enter to continue...", at the left: the last row.
        self.assert_cursor_at(23, 0)
        if self.terminal.scrollback:
            self.scrolled_back(lambda p: p.count("green") == 0 and p.count("red") > 2000,
                               "the red lines above the welcome, scrolled back")
            self.wait_for(lambda p: p.count("green") > 200, "the welcome again")

        self.display.keys(self.window, "Return")
        prompt = self.wait_for(lambda p: p.count("white") > 100 and p.count("green") == 0,
                               "the bright white prompt")
        self.assertEqual((prompt.count("red"), prompt.count("blue")), (0, 0))
        white = prompt.box("white")
        self.assertLess(white[1], prompt.height / 10, "the prompt is on the first row")
        self.assert_cursor_at(1, 0)
        self.assertGreater(prompt.count("black"), 0.9 * prompt.width * prompt.height)
        self.check_scrollback_after_clear(
            "the prompt", "s", lambda p: p.box("white") and p.box("white")[3] > white[3] + 2)

        self.display.type(self.window, "os")
        self.display.keys(self.window, "Return")
        self.wait_for(lambda p: p.box("white") and p.box("white")[3] > white[3] + line,
                      "the line asking for Enter")
        self.display.keys(self.window, "Return")
        codes = self.wait_for(lambda p: p.count("blue") > 100 and p.count("white") == 0,
                              "the blue codes")
        self.assertEqual((codes.count("red"), codes.count("green")), (0, 0))
        blue = codes.box("blue")
        # On the fourth row, from the left.
        self.assertGreater(blue[1], 2 * line)
        self.assertLess(blue[1], 5 * line)
        # After the last code's six spaces, on its row.
        self.assert_cursor_at(3, len("dit-dit-dit      dah-dah-dah      dit-dit-dit      "))
        self.assertGreater(codes.count("black"), 0.9 * codes.width * codes.height)
        self.check_scrollback_after_clear(
            "the codes", "x", lambda p: p.box("blue") and p.box("blue")[2] > blue[2] + 2)

    def check_scrollback_after_clear(self, screen, marker, echoed):
        """Scrolled back from a cleared screen: nothing of before, where the
        clear empties the scrollback (the red lines, where it keeps them).
        Then the key marker, which the program takes as typed: where the
        view stays scrolled back as a key is typed, its echo there shows
        that the terminal has taken the keys before it."""
        if not self.terminal.scrollback:
            self.display.type(self.window, marker)
            return
        self.display.keys(self.window, *self.terminal.scroll_keys)
        if not self.terminal.clear_empties_scrollback:
            self.wait_for(lambda p: p.count("red") > 2000,
                          "the red lines, still kept, scrolled back from %s" % screen)
            self.display.keys(self.window, *self.terminal.unscroll_keys)
            self.display.type(self.window, marker)
        elif self.terminal.copy_mode:
            # tmux's copy mode marks its place in yellow.
            self.wait_for(lambda p: p.count("yellow") > 0 and p.count("red") + p.count("green")
                          == 0, "copy mode on nothing of before, from %s" % screen)
            self.display.keys(self.window, *self.terminal.unscroll_keys)
            self.display.type(self.window, marker)
        else:
            self.display.type(self.window, marker)
            self.wait_for(lambda p: echoed(p) and p.count("red") + p.count("green") == 0,
                          "nothing of before, scrolled back from %s" % screen)
            self.display.keys(self.window, *self.terminal.unscroll_keys)
        self.wait_for(echoed, "%s typed on %s" % (marker, screen))


def arguments(parser):
    parser.add_argument("--program", required=True)
    parser.add_argument("--terminal", required=True, choices=TERMINALS)


def name_the_terminal():
    package = TERMINALS[OPTIONS.terminal].package
    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                             stdout=subprocess.PIPE, check=False).stdout.decode()
    print("the terminal: %s (%s %s)" % (OPTIONS.terminal, package, version), file=sys.stderr)


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        # For the build: the terminals, a test each, as a CMake list.
        print(";".join(TERMINALS), end="")
    else:
        script.main(OPTIONS, arguments, then=name_the_terminal)
