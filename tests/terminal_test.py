"""The built program on a real pseudo-terminal, read through a terminal
emulator: what each screen shows, in which colour, where the cursor
stands, and how the program ends."""

import argparse
import signal
import sys
import unittest

from pty_terminal import COLUMNS, Terminal
from varnolt_texts import MORSE, codes

PROGRAM = []
ENV = None


class Platform:
    """How the console of the program's platform ends input and reports an
    interrupt, and what its clearing reaches."""
    end_of_input = b"\x04"                # Ctrl+D
    interrupted_status = -signal.SIGINT
    clears_scrollback = True
    keeps_colour_after_exit = True
    follows_resize = True
    # Erasing the display gives cells the terminal's default colours.
    clear_keeps_colours = False


class WinePlatform(Platform):
    # Wine's console passes Ctrl+Z on as a character; end of input under
    # wine is covered through pipes.
    end_of_input = None
    interrupted_status = None             # wine reports no fixed status
    # The console's screen buffer is wine's own: the terminal's scrollback
    # lies outside it, and wine restores the terminal's colours once the
    # program has ended.
    clears_scrollback = False
    keeps_colour_after_exit = False
    # A console's screen buffer keeps its size when the window changes.
    follows_resize = False
    # Clearing writes spaces only: every cell keeps its attribute.
    clear_keeps_colours = True


PLATFORM = Platform

ENTER = b"\r"
CTRL_C = b"\x03"

GREEN = ("green", False)
BRIGHT_WHITE = ("white", True)
BLUE = ("blue", False)

T4 = "Enter sentence(ctrl+c to quit):"
T5 = "Press enter to see morse version."
T3 = "Press enter to continue..."


def showing(y, text):
    return lambda term: term.row(y) == text


class Screens(unittest.TestCase):
    def start(self, before=b""):
        term = Terminal(PROGRAM, env=ENV, before=before)
        self.addCleanup(term.close)
        return term

    def at_welcome(self, before=b""):
        term = self.start(before)
        term.wait_for(lambda t: T3 in t.rows())
        term.settle()
        return term

    def at_prompt(self, before=b""):
        term = self.at_welcome(before)
        term.type(ENTER)
        term.wait_for(showing(0, T4))
        term.settle()
        return term

    def at_show_wait(self, sentence):
        term = self.at_prompt()
        term.type(sentence + ENTER)
        term.wait_for(lambda t: T5 in t.rows())
        term.settle()
        return term

    def at_code_wait(self, sentence):
        term = self.at_show_wait(sentence)
        term.type(ENTER)
        shown = codes(sentence).decode().rstrip()
        term.wait_for(lambda t: "".join(t.screen.display[3:]).rstrip() == shown)
        term.settle()
        return term

    def test_welcome_is_green_below_what_the_terminal_showed(self):
        term = self.at_welcome(before=b"$ earlier output\r\n")
        self.assertEqual(term.rows()[:9], [
            "$ earlier output",
            "Welcome to VARNOLT by Kestrelvane.",
            "To use this program, just type a sentence, press enter,",
            "and VARNOLT will output what the morse equivelant is.",
            "", "", "",
            T3,
            "",
        ])
        for y in range(1, 4):
            self.assertEqual(term.colour(0, y), GREEN)
        self.assertEqual(term.colour(0, 7), GREEN)
        self.assertEqual(term.cursor(), (0, 8))

    def test_prompt_screen_is_bright_white_on_a_blank_terminal(self):
        # Enough earlier output to push rows into the scrollback.
        earlier = b"".join(b"line %d\r\n" % n for n in range(60))
        term = self.at_prompt(before=earlier)
        self.assertEqual(term.rows(), [T4] + [""] * 24)
        if PLATFORM.clears_scrollback:
            self.assertEqual(list(term.screen.history.top), [])
        self.assertEqual(term.colour(0, 0), BRIGHT_WHITE)
        self.assertEqual(term.cursor(), (0, 1))

        term.type(b"sos" + ENTER)
        term.wait_for(showing(2, T5))
        term.settle()
        self.assertEqual(term.rows()[:4], [T4, "sos", T5, ""])
        self.assertEqual(term.colour(0, 1), BRIGHT_WHITE)  # the echo of typing
        self.assertEqual(term.colour(0, 2), BRIGHT_WHITE)
        self.assertEqual(term.cursor(), (0, 3))

    def test_code_screen_shows_the_codes_in_blue_on_the_fourth_row(self):
        term = self.at_code_wait(b"sos")
        line = codes(b"sos").decode()
        self.assertEqual(term.rows(), ["", "", "", line.rstrip()] + [""] * 21)
        for x in range(len(line.rstrip())):
            self.assertEqual(term.colour(x, 3), BLUE)
        self.assertEqual(term.cursor(), (len(line), 3))

        # Enter answers the code screen; the next prompt follows on a
        # cleared screen.
        term.type(ENTER)
        term.wait_for(showing(0, T4))
        term.settle()
        self.assertEqual(term.rows()[:2], [T4, ""])
        blanked = [term.screen.buffer[3][x] for x in range(len(line))]
        self.assertEqual({cell.data for cell in blanked}, {" "})
        if PLATFORM.clear_keeps_colours:
            self.assertEqual({cell.fg for cell in blanked}, {BLUE[0]})

    def test_long_codes_wrap_over_the_rows(self):
        sentence = b"0" * 60  # 1500 characters: rows 4 to 22
        term = self.at_code_wait(sentence)
        text = codes(sentence).decode()
        self.assertEqual("".join(term.screen.display[3:]).rstrip(), text.rstrip())
        self.assertEqual(term.colour(79, 20), BLUE)

    def test_resizing_while_waiting_breaks_nothing(self):
        term = self.at_show_wait(b"00000")
        term.resize(100, 30)
        term.settle()
        term.type(ENTER)
        term.wait_for(lambda t: t.row(3) != "")
        term.settle()
        # The clear blanks the larger screen, and the codes wrap at the
        # width of the console's screen.
        width = 100 if PLATFORM.follows_resize else COLUMNS
        line = codes(b"00000").decode()
        self.assertEqual(term.rows(), ["", "", "", line[:width].rstrip(),
                                       line[width:].rstrip()] + [""] * 25)
        term.resize(60, 20)
        term.type(ENTER)
        term.wait_for(showing(0, T4))
        term.settle()
        self.assertEqual(term.rows(), [T4] + [""] * 19)

    def test_text_typed_at_the_welcome_wait_becomes_the_first_sentence(self):
        term = self.at_welcome()
        term.type(b"hello" + ENTER)
        # "ello" is read at once, without waiting for another line.
        term.wait_for(showing(1, T5))
        term.settle()
        self.assertEqual(term.rows()[:3], [T4, T5, ""])
        term.type(ENTER)
        term.wait_for(lambda t: t.row(3) != "")
        term.settle()
        self.assertEqual(term.row(3), codes(b"ello").decode().rstrip())

    def test_ctrl_c_at_each_wait_ends_the_program_leaving_its_colour(self):
        waits = [
            ("welcome", self.at_welcome, GREEN),
            ("prompt", self.at_prompt, BRIGHT_WHITE),
            ("show", lambda: self.at_show_wait(b"sos"), BRIGHT_WHITE),
            ("code", lambda: self.at_code_wait(b"sos"), BLUE),
        ]
        for name, reach, colour in waits:
            with self.subTest(name):
                term = reach()
                # What the user types at the wait shows in the colour set.
                term.type(b"x")
                term.wait_for(lambda t: t.cursor()[0] > 0 and
                              t.screen.buffer[t.cursor()[1]][t.cursor()[0] - 1].data == "x")
                x, y = term.cursor()
                self.assertEqual(term.colour(x - 1, y), colour)
                term.type(CTRL_C)
                status = term.wait_exit()
                if PLATFORM.interrupted_status is not None:
                    self.assertEqual(status, PLATFORM.interrupted_status)
                if PLATFORM.keeps_colour_after_exit:
                    self.assertEqual(term.pen(), colour)

    def test_end_of_input_at_the_prompt_ends_with_status_0(self):
        if PLATFORM.end_of_input is None:
            self.skipTest("no end-of-input key on this console")
        term = self.at_prompt()
        written = len(term.raw)
        term.type(PLATFORM.end_of_input)
        self.assertEqual(term.wait_exit(), 0)
        # Nothing more is written, and no colour is restored.
        self.assertEqual(bytes(term.raw[written:]), b"")
        self.assertEqual(term.pen(), BRIGHT_WHITE)

    def test_every_character_with_a_code_shows_it(self):
        sentence = "".join(MORSE).encode()
        term = self.at_code_wait(sentence)
        shown = "".join(term.screen.display[3:])
        self.assertEqual(shown[:len(codes(sentence))].rstrip(),
                         codes(sentence).decode().rstrip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine", action="store_true",
                        help="run a Windows program under wine")
    args, rest = parser.parse_known_args()
    PROGRAM[:] = (["wine", args.program] if args.wine else [args.program])
    global PLATFORM
    PLATFORM = WinePlatform if args.wine else Platform
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
