"""The built program end to end through real pipes: each case feeds standard
input whole and compares everything written with the exact transcript."""

import subprocess
import unittest

import under_test
from varnolt_texts import (CODE_SCREEN_TOP, SENTENCE_KEPT, SENTENCE_PROMPT,
                           SHOW_PROMPT, codes, transcript, welcome)

W, T4, T5, T6 = welcome(), SENTENCE_PROMPT, SHOW_PROMPT, CODE_SCREEN_TOP
E = b"\n\n"  # the echo of Enter at a pause
LONG = b"e" * SENTENCE_KEPT


def cycle(sentence, show_echo=E, code_echo=E, shown=None):
    """One prompt screen and code screen; shown is the stored sentence."""
    shown = sentence if shown is None else shown
    return T4 + T5 + show_echo + T6 + codes(shown) + code_echo


# (name, standard input, expected standard output); every run ends with
# status 0 once the input is over at the start of a sentence.
CASES = [
    ("one_sentence", b"\nsos\n\n\n", W + E + cycle(b"sos") + T4),
    ("no_input", b"", W + T4),
    ("input_ends_at_welcome_wait", b"\n", W + E + T4),
    ("input_ends_at_show_wait", b"\nsos\n", W + E + cycle(b"sos", b"", b"") + T4),
    ("input_ends_at_code_wait", b"\nsos\n\n", W + E + cycle(b"sos", E, b"") + T4),
    ("last_line_without_newline", b"\nsos", W + E + cycle(b"sos", b"", b"") + T4),
    ("two_sentences", b"\nsos\n\n\nhi there\n\n\n",
     W + E + cycle(b"sos") + cycle(b"hi there") + T4),
    ("empty_sentence", b"\n\n\n\n", W + E + cycle(b"") + T4),
    ("capitals_and_spaces_write_nothing", b"\nHello World\n\n\n",
     W + E + cycle(b"Hello World") + T4),
    ("symbols_and_high_bytes", b"\n!?.,;:+=\x80\xe9\xff\x1b[31m7\n\n\n",
     W + E + cycle(b"!?.,;:+=\x80\xe9\xff\x1b[31m7") + T4),
    ("zero_byte_ends_the_sentence", b"\nab\0cd\n\n\n", W + E + cycle(b"ab\0cd") + T4),
    # Only the newline ends a line: a carriage return is a character like
    # any other, and writes nothing.
    ("lone_cr_inside_a_line", b"\nab\rcd\n\n\n", W + E + cycle(b"ab\rcd") + T4),
    # The rest of a line typed at a wait feeds the next read.
    ("typed_at_welcome_wait", b"hello\n\n\n", b"".join([
        W, b"h\n", cycle(b"ello")]) + T4),
    ("typed_at_show_wait", b"\nab\nxyz\n\n", b"".join([
        W, E, cycle(b"ab", b"x\n", b"y\n"), cycle(b"z", E, b"")]) + T4),
    ("typed_at_code_wait", b"\nab\n\nqrs\n\n\n", b"".join([
        W, E, cycle(b"ab", E, b"q\n"), cycle(b"rs")]) + T4),
    # Line length limit: 9998 characters are kept, and the rest of a longer
    # line, newline included, is dropped.
    # A line one short of the limit fills the buffer with its newline: that
    # newline ends it, and the next line is read as the next line.
    ("line_one_under_the_limit", b"\n" + LONG[1:] + b"\n\n\nsos\n\n\n",
     W + E + cycle(LONG[1:]) + cycle(b"sos") + T4),
    ("line_of_exactly_the_limit", b"\n" + LONG + b"\n\n\n", W + E + cycle(LONG) + T4),
    ("line_one_over_the_limit", b"\n" + LONG + b"t\n\n\nsos\n\n\n",
     W + E + cycle(LONG) + cycle(b"sos") + T4),
    ("line_far_over_the_limit", b"\n" + LONG + b"t" * 20003 + b"\n\n\nsos\n\n\n",
     W + E + cycle(LONG) + cycle(b"sos") + T4),
    ("long_line_at_end_of_input", b"\n" + LONG + b"ttt",
     W + E + cycle(LONG, b"", b"") + T4),
    ("line_of_limit_at_end_of_input", b"\n" + LONG,
     W + E + cycle(LONG, b"", b"") + T4),
]


# (name, standard input, expected on the native program, expected on the
# Windows program): where the platforms read the same bytes differently.
PLATFORM_CASES = [
    # Byte 0x1A is a plain byte natively; in Windows text mode it ends a
    # redirected input, here inside the first sentence.
    ("ctrl_z_byte", b"\nab\x1acd\n\n\nsos\n\n\n",
     W + E + cycle(b"ab\x1acd") + cycle(b"sos") + T4,
     W + E + cycle(b"ab", b"", b"") + T4),
]


def run(command, stdin):
    return subprocess.run(command, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, check=False)


class Transcripts(unittest.TestCase):
    def test_cases(self):
        target = under_test.TARGET
        for name, stdin, expected in CASES:
            with self.subTest(name):
                result = run(target.command, target.typed(stdin))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, target.written(expected))

    def test_platform_cases(self):
        target = under_test.TARGET
        for name, stdin, native, windows in PLATFORM_CASES:
            with self.subTest(name):
                result = run(target.command, target.typed(stdin))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout,
                                 target.written(windows if target.wine else native))

    def test_standard_error_stays_silent(self):
        target = under_test.TARGET
        self.assertEqual(run(target.command, target.typed(b"\nsos\n\n\n")).stderr, b"")


class UnderValgrind(unittest.TestCase):
    """A session with long lines and a zero byte under valgrind's memcheck."""

    def test_memcheck_finds_no_error(self):
        if not under_test.OPTIONS.valgrind:
            self.skipTest("run with --valgrind")
        stdin = b"".join(case[1] for case in CASES if case[0] in (
            "one_sentence", "line_far_over_the_limit", "zero_byte_ends_the_sentence"))
        result = run(["valgrind", "--tool=memcheck", "--error-exitcode=99",
                      "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
                      "-q"] + under_test.TARGET.command, stdin)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout, transcript(stdin))


if __name__ == "__main__":
    under_test.run_tests(lambda parser: parser.add_argument(
        "--valgrind", action="store_true",
        help="also run a session under valgrind memcheck"))
