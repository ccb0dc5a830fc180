"""The built program end to end through real pipes: each case feeds standard
input whole and compares everything written with the exact transcript."""

import argparse
import subprocess
import sys
import unittest

from varnolt_texts import (CODE_SCREEN_TOP, SENTENCE_KEPT, SENTENCE_PROMPT,
                           SHOW_PROMPT, codes, welcome)

PROGRAM = []
TEXT_MODE = False  # Windows text mode: "\n" goes out as "\r\n".
VALGRIND = False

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
    # The rest of a line typed at a wait feeds the next read.
    ("typed_at_welcome_wait", b"hello\n\n\n", b"".join([
        W, b"h\n", cycle(b"ello")]) + T4),
    ("typed_at_show_wait", b"\nab\nxyz\n\n", b"".join([
        W, E, cycle(b"ab", b"x\n", b"y\n"), cycle(b"z", E, b"")]) + T4),
    ("typed_at_code_wait", b"\nab\n\nqrs\n\n\n", b"".join([
        W, E, cycle(b"ab", E, b"q\n"), cycle(b"rs")]) + T4),
    # Line length limit: 9998 characters are kept, and the rest of a longer
    # line, newline included, is dropped.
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


def run(stdin):
    return subprocess.run(PROGRAM, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, check=False)


def as_written(transcript):
    return transcript.replace(b"\n", b"\r\n") if TEXT_MODE else transcript


def as_typed(keys):
    return keys.replace(b"\n", b"\r\n") if TEXT_MODE else keys


class UnderValgrind(unittest.TestCase):
    """One transcript, long lines included, under valgrind's memcheck."""

    def test_memcheck_finds_no_error(self):
        if not VALGRIND:
            self.skipTest("run with --valgrind")
        stdin = b"".join(case[1] for case in CASES if case[0] in (
            "one_sentence", "line_far_over_the_limit", "zero_byte_ends_the_sentence"))
        expected = [case[2] for case in CASES if case[0] == "one_sentence"][0]
        result = subprocess.run(
            ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
             "--errors-for-leak-kinds=definite,indirect", "-q"] + PROGRAM,
            input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            timeout=300, check=False)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr, b"")
        self.assertTrue(result.stdout.startswith(expected[:-len(T4)]))


class Transcripts(unittest.TestCase):
    def test_cases(self):
        for name, stdin, expected in CASES:
            with self.subTest(name):
                result = run(as_typed(stdin))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, as_written(expected))

    def test_standard_error_stays_silent(self):
        self.assertEqual(run(as_typed(b"\nsos\n\n\n")).stderr, b"")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine", action="store_true",
                        help="run a Windows program under wine, in text mode")
    parser.add_argument("--valgrind", action="store_true",
                        help="also run a transcript under valgrind memcheck")
    args, rest = parser.parse_known_args()
    global TEXT_MODE, VALGRIND
    VALGRIND = args.valgrind
    PROGRAM[:] = (["wine", args.program] if args.wine else [args.program])
    TEXT_MODE = args.wine
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
