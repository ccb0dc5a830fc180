#!/usr/bin/env python3
"""Whole-program benchmark: the program reading maximum-length sentences and
writing their codes into a pipe, against the floor of copying its exact
output through the same kind of pipe.

It checks the program's output first, then times A (the program) and B (cat
of the expected output) alternately, and prints the ratio A/B. It also
compares peak memory for a small and a large input. (The write system calls
of a code screen are counted by a test, tests/program/write_count_test.py.)
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "program"))
from varnolt_texts import SENTENCE_KEPT, transcript  # noqa: E402

ALPHABET = b"abcdefghijklmnopqrstuvwxyz0123456789 "


def sentences(count, seed=2026):
    """count maximum-length sentences, the same on every run and machine."""
    state = seed
    for _ in range(count):
        out = bytearray(SENTENCE_KEPT)
        for i in range(SENTENCE_KEPT):
            # A 64-bit linear congruential generator; the top bits pick.
            state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
            out[i] = ALPHABET[(state >> 33) % len(ALPHABET)]
        yield bytes(out)


def make_files(directory, count):
    """Writes the input, one Enter for the welcome and then each sentence
    with the two Enters for its waits, and the output expected for it;
    returns their paths."""
    given = os.path.join(directory, "input-%d.txt" % count)
    expected = os.path.join(directory, "expected-%d.txt" % count)
    data = b"\n" + b"".join(sentence + b"\n\n\n" for sentence in sentences(count))
    with open(given, "wb") as i, open(expected, "wb") as e:
        i.write(data)
        e.write(transcript(data))
    return given, expected


def piped_seconds(command, stdin_path):
    """Runs command with stdin from a file into a pipe drained by cat."""
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        producer = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE)
        drain = subprocess.Popen(["cat"], stdin=producer.stdout, stdout=sink)
        producer.stdout.close()
        drain.wait()
        producer.wait()
        return time.perf_counter() - start


def check_output(program, given, expected):
    with open(given, "rb") as stdin:
        out = subprocess.run([program], stdin=stdin, stdout=subprocess.PIPE,
                             check=True).stdout
    with open(expected, "rb") as e:
        if out != e.read():
            sys.exit("the program's output differs from the expected output")
    return len(out)


def peak_kilobytes(program, given):
    with open(given, "rb") as stdin:
        report = subprocess.run(["/usr/bin/time", "-v", program], stdin=stdin,
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, check=True).stderr
    return int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)",
                         report).group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--sentences", type=int, default=300)
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--smoke", action="store_true",
                        help="check that everything runs; judge no figure")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        given, expected = make_files(scratch, args.sentences)
        output_bytes = check_output(args.program, given, expected)
        input_chars = os.path.getsize(given)
        print("input: %d sentences, %d characters; output: %d bytes (checked)"
              % (args.sentences, input_chars, output_bytes))

        a_times, b_times = [], []
        for _ in range(args.pairs):
            a_times.append(piped_seconds([args.program], given))
            b_times.append(piped_seconds(["cat", expected], os.devnull))
        ratios = [a / b for a, b in zip(a_times, b_times)]
        print("A program | cat: median %.4f s; B cat | cat: median %.4f s"
              % (statistics.median(a_times), statistics.median(b_times)))
        print("A/B: median %.3f, min %.3f, max %.3f over %d pairs"
              % (statistics.median(ratios), min(ratios), max(ratios), args.pairs))
        print("input characters per second: %.3g"
              % (input_chars / statistics.median(a_times)))

        small_count = max(1, args.sentences // 10)
        small, _ = make_files(scratch, small_count)
        small_peak = peak_kilobytes(args.program, small)
        large_peak = peak_kilobytes(args.program, given)
        growth = large_peak / small_peak - 1
        # Ten times the input may cost at most a tenth more memory; less is
        # as good as flat.
        grows = growth > 0.10
        print("peak memory: %d KiB for %d sentences, %d KiB for %d (%+.1f%%): %s"
              % (small_peak, small_count, large_peak, args.sentences,
                 100 * growth, "GROWS" if grows else "flat"))

        if not args.smoke and grows:
            sys.exit(1)


if __name__ == "__main__":
    main()
