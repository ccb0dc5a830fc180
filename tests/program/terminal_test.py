"""The built program on a real pseudo-terminal, read through a terminal
emulator: what each screen shows, in which colour, where the cursor
stands, and how the program ends."""

import unittest

import under_test
from pty_terminal import COLUMNS, Terminal
from varnolt_texts import MORSE, codes

ENTER = b"\r"
CTRL_C = b"\x03"

GREEN = ("green", False)
BRIGHT_WHITE = ("white", True)
BLUE = ("blue", False)

T3 = "Press enter to continue..."
T4 = "Enter sentence(ctrl+c to quit):"
T5 = "Press enter to see morse version."
WELCOME_ROWS = [
    "Welcome to VARNOLT by Kestrelvane.",
    "To use this program, just type a sentence, press enter,",
    "and VARNOLT will output what the morse equivelant is.",
    "", "", "",
    T3,
]


def code_screen(sentence, width=COLUMNS):
    """The rows of the code screen for sentence, wrapped at width, and where
    the cursor stands after the codes (the emulator leaves it past the last
    column when the codes fill their last row)."""
    text = codes(sentence).decode()
    lines = [text[i:i + width] for i in range(0, len(text), width)]
    if len(text) % width == 0 and text:
        cursor = (width, 3 + len(lines) - 1)
    else:
        cursor = (len(text) % width, 3 + len(text) // width)
    return ["", "", ""] + [line.rstrip() for line in lines], cursor


class Screens(unittest.TestCase):
    # Each step waits for the exact screen the program shows at that wait,
    # cursor included: once it is there, the program is waiting for input.

    def start(self, before=b"", **options):
        term = Terminal(under_test.TARGET.command, before=before, **options)
        self.addCleanup(term.close)
        return term

    def at_welcome(self, before=b"", **options):
        term = self.start(before, **options)

        def waiting_at_the_welcome(t):
            x, y = t.cursor()
            return (x == 0 and y >= len(WELCOME_ROWS)
                    and t.rows()[y - len(WELCOME_ROWS):y] == WELCOME_ROWS
                    and t.in_raw_mode() == under_test.TARGET.takes_the_terminal_raw)

        term.wait_for(waiting_at_the_welcome, "the welcome, the cursor below it, ready for keys")
        return term

    def at_prompt(self, before=b"", **options):
        term = self.at_welcome(before, **options)
        term.type(ENTER)
        term.expect_screen([T4], (0, 1))
        return term

    def at_show_wait(self, sentence, **options):
        term = self.at_prompt(**options)
        term.type(sentence + ENTER)
        term.expect_screen([T4, sentence.decode(), T5], (0, 3))
        return term

    def at_code_wait(self, sentence, **options):
        term = self.at_show_wait(sentence, **options)
        term.type(ENTER)
        term.expect_screen(*code_screen(sentence))
        return term

    def test_welcome_is_green_below_what_the_terminal_showed(self):
        term = self.at_welcome(before=b"$ earlier output\r\n")
        self.assertEqual(term.rows(), ["$ earlier output"] + WELCOME_ROWS + [""] * 17)
        self.assertEqual(term.cursor(), (0, 8))
        for y in (1, 2, 3, 7):
            for x in range(len(term.row(y))):
                self.assertEqual(term.colour(x, y), GREEN, (x, y))

    def test_prompt_screen_is_bright_white_on_a_blank_terminal(self):
        # Enough earlier output to push rows into the scrollback.
        earlier = b"".join(b"line %d\r\n" % n for n in range(60))
        term = self.at_prompt(before=earlier)
        if under_test.TARGET.clears_scrollback:
            self.assertEqual(list(term.screen.history.top), [])
        term.type(b"sos" + ENTER)
        term.expect_screen([T4, "sos", T5], (0, 3))
        # The prompt, the echo of typing and the next prompt.
        for y in range(3):
            for x in range(len(term.row(y))):
                self.assertEqual(term.colour(x, y), BRIGHT_WHITE, (x, y))

    def test_code_screen_shows_the_codes_in_blue_from_the_fourth_row(self):
        for name, sentence in [("sos", b"sos"),
                               ("every_character_with_a_code", "".join(MORSE).encode()),
                               ("wrapping_over_19_rows", b"0" * 60)]:
            with self.subTest(name):
                term = self.at_code_wait(sentence)
                rows, _ = code_screen(sentence)
                for y in range(3, len(rows)):
                    for x, char in enumerate(term.row(y)):
                        if char != " ":
                            self.assertEqual(term.colour(x, y), BLUE, (x, y))

    def test_enter_at_the_code_screen_brings_the_next_prompt_on_a_cleared_screen(self):
        term = self.at_code_wait(b"sos")
        term.type(ENTER)
        term.expect_screen([T4], (0, 1))
        line = codes(b"sos").decode()
        blanked = [term.screen.buffer[3][x] for x in range(len(line))]
        self.assertEqual({cell.data for cell in blanked}, {" "})
        # Only the console keeps each cell's colour through a clear.
        self.assertEqual({cell.fg for cell in blanked} == {BLUE[0]},
                         under_test.TARGET.clear_keeps_colours)

    def test_resizing_while_waiting_breaks_nothing(self):
        # Neither program answers a resize with output of its own, so there
        # is nothing to wait for before typing on: the screens after it tell.
        term = self.at_show_wait(b"00000")
        term.resize(100, 30)
        term.type(ENTER)
        # The clear blanks the larger screen, and the codes wrap at the
        # width of the console's screen.
        width = 100 if under_test.TARGET.follows_resize else COLUMNS
        term.expect_screen(*code_screen(b"00000", width))
        term.resize(60, 20)
        term.type(ENTER)
        term.expect_screen([T4], (0, 1))

    def test_text_typed_at_the_welcome_wait_becomes_the_first_sentence(self):
        term = self.at_welcome()
        term.type(b"hello" + ENTER)
        # "ello" is read at once, without waiting for another line.
        term.expect_screen([T4, T5], (0, 2))
        term.type(ENTER)
        term.expect_screen(*code_screen(b"ello"))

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
                x, y = term.cursor()
                term.type(b"x")
                term.wait_for(lambda t: t.cursor() == (x + 1, y) and
                              t.screen.buffer[y][x].data == "x", "the x typed")
                self.assertEqual(term.colour(x, y), colour)
                term.type(CTRL_C)
                status = term.wait_exit()
                if under_test.TARGET.interrupted_status is not None:
                    self.assertEqual(status, under_test.TARGET.interrupted_status)
                if under_test.TARGET.keeps_colour_after_exit:
                    self.assertEqual(term.pen(), colour)

    def test_end_of_input_at_the_prompt_ends_with_status_0(self):
        key = under_test.TARGET.end_of_input_key
        if key is None:
            self.skipTest("no end-of-input key on this console")
        term = self.at_prompt()
        written = len(term.raw)
        term.type(key)
        self.assertEqual(term.wait_exit(), 0)
        # Nothing more is written, and no colour is restored.
        self.assertEqual(bytes(term.raw[written:]), b"")
        self.assertEqual(term.pen(), BRIGHT_WHITE)

    def test_a_terminal_closed_at_a_wait_ends_the_program_at_once(self):
        # The hang-up signal ends it; where that is ignored, the wait meets
        # the end of input and the program goes on to its next write.
        waits = [("welcome", self.at_welcome),
                 ("show", lambda **options: self.at_show_wait(b"sos", **options)),
                 ("code", lambda **options: self.at_code_wait(b"sos", **options))]
        target = under_test.TARGET
        for name, reach in waits:
            for ignored, status in [(False, target.hang_up_status),
                                    (True, target.hang_up_ignored_status)]:
                with self.subTest(name, sighup_ignored=ignored):
                    term = reach(ignore_hangup=ignored)
                    term.hang_up()
                    self.assertEqual(term.wait_exit(), status)


if __name__ == "__main__":
    under_test.run_tests()
