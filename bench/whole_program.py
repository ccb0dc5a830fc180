#!/usr/bin/env python3
"""Whole-program benchmark: the program reading maximum-length sentences and
writing their codes into a pipe, against the floor of moving the same bytes
through the same kind of pipe.

It checks the program's output first. The floor L is bench/pipe_floor: it
reads the same input, then writes the expected output from memory (a
mapping of it made as it starts) into a pipe drained by the same cat, in
blocks of one size; each of BLOCK_SIZES is timed, and the fastest median
is the floor. P is the same writer making the program's own writes, their
lengths recorded with strace, and P+N that writer spinning N ns for every
8 KiB before each write: what the program pays for its texts between
reads and its last short block of each sentence (P/L), and what it pays
for making its codes (A/P), against work of a known cost. In every round
the program (A) and each writer run one after another, so that what the
machine does beside them falls on all alike, each writer on one CPU and
its cat on another, the same two every time; it prints each one's median
and A/L, the median over the rounds of the program's time over the
fastest block size's writer's in the same round, and the other ratios
alike; then the same into a pseudo-terminal, with a tenth of the input. It also
compares peak memory for that tenth and the whole input. (The write system
calls of a code screen are counted by a test,
tests/program/write_count_test.py.)
"""

import argparse
import os
import pty
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "program"))
from varnolt_texts import SENTENCE_KEPT, transcript  # noqa: E402

ALPHABET = b"abcdefghijklmnopqrstuvwxyz0123456789 "
# The block sizes the floor's writer is timed with, in bytes.
BLOCK_SIZES = [4096, 8192, 16384, 32768, 65536]
# The work, in ns for every 8 KiB, that the program's own writes are also
# timed with.
WORK_NS = [250, 500, 750]
# Runs of each input whose peak memory is taken.
PEAK_RUNS = 7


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


def spawn_on(cpu, command, **options):
    """Starts command on one CPU, or where the scheduler puts it for None.
    This process moves to that CPU while it starts the child, which keeps
    it: a preexec_fn would make every start a full fork, 4 to 8 ms more in
    every time taken, and varying."""
    if cpu is None:
        return subprocess.Popen(command, **options)
    allowed = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {cpu})
    try:
        return subprocess.Popen(command, **options)
    finally:
        os.sched_setaffinity(0, allowed)


def chosen_cpus(text):
    """--cpus: "WRITER,READER", or "any"; by default the last two CPUs this
    process may run on."""
    if text == "any":
        return None, None
    if text is None:
        allowed = sorted(os.sched_getaffinity(0))
        return tuple(allowed[-2:]) if len(allowed) >= 2 else (None, None)
    writer, reader = map(int, text.split(","))
    return writer, reader


def piped_seconds(command, stdin_path, env=None, cpus=(None, None)):
    """Runs command with stdin from a file into a pipe drained by cat, each
    on the CPU cpus names for it."""
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        producer = spawn_on(cpus[0], command, stdin=stdin, stdout=subprocess.PIPE, env=env)
        drain = spawn_on(cpus[1], ["cat"], stdin=producer.stdout, stdout=sink)
        producer.stdout.close()
        drain.wait()
        producer.wait()
        seconds = time.perf_counter() - start
    # A writer that failed has not moved the bytes it is timed for.
    if producer.returncode != 0:
        sys.exit("%s ended with status %d" % (" ".join(command), producer.returncode))
    return seconds


def terminal_seconds(command, stdin_path, cpu=None):
    """Runs command, on cpu, with stdin from a file and its output into a
    fresh pseudo-terminal (raw, so the bytes pass as written), drained here."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        producer = spawn_on(cpu, command, stdin=stdin, stdout=slave)
        os.close(slave)
        try:
            while os.read(master, 1 << 16):
                pass
        except OSError:  # EIO: the last writer has closed its side
            pass
        producer.wait()
        seconds = time.perf_counter() - start
    os.close(master)
    return seconds


def check_output(program, given, expected):
    with open(given, "rb") as stdin:
        out = subprocess.run([program], stdin=stdin, stdout=subprocess.PIPE,
                             check=True).stdout
    with open(expected, "rb") as e:
        if out != e.read():
            sys.exit("the program's output differs from the expected output")
    return len(out)


def record_writes(program, given, path):
    """Writes to path the length of each of the program's writes to its
    standard output, a pipe, as strace sees them, a line each; gives how
    many, or None without strace."""
    if shutil.which("strace") is None:
        return None
    trace = path + ".trace"
    with open(given, "rb") as stdin:
        subprocess.run(["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-s", "0",
                        "-o", trace, program], stdin=stdin, stdout=subprocess.PIPE, check=True)
    with open(trace) as t:
        lengths = [int(m.group(1)) for m in re.finditer(r"^write\(1, .*\)\s+= (\d+)$", t.read(),
                                                        re.MULTILINE)]
    lengths = [n for n in lengths if n > 0]
    with open(path, "w") as out:
        out.write("".join("%d\n" % n for n in lengths))
    return len(lengths)


def ratio_median(times, floor):
    """The median over the rounds of a time over the floor's in the same round."""
    return statistics.median(a / b for a, b in zip(times, floor))


def peak_kilobytes(program, given):
    with open(given, "rb") as stdin:
        report = subprocess.run(["/usr/bin/time", "-v", program], stdin=stdin,
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, check=True).stderr
    return int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)",
                         report).group(1))


def median_ms(times):
    return 1e3 * statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True, help="bench/pipe_floor, built")
    parser.add_argument("--sentences", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--cpus", help="WRITER,READER: the CPUs of the program or the "
                        "floor's writer and of cat (default: the last two this process may "
                        "use); any: wherever the scheduler puts them")
    parser.add_argument("--no-own-writes", action="store_true",
                        help="leave out P, the program's own writes (recorded with strace)")
    parser.add_argument("--smoke", action="store_true",
                        help="check that everything runs; judge no figure")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        given, expected = make_files(scratch, args.sentences)
        output_bytes = check_output(args.program, given, expected)
        input_chars = os.path.getsize(given)
        print("input: %d sentences, %d characters; output: %d bytes (checked)"
              % (args.sentences, input_chars, output_bytes))

        # Where a pipe's two ends run changes its speed several times over,
        # round to round, as the scheduler moves them: each writer and its
        # cat are kept on the same two CPUs, every round alike.
        cpus = chosen_cpus(args.cpus)
        print("the writer on CPU %s, cat on CPU %s" % tuple("any" if cpu is None else cpu
                                                            for cpu in cpus))
        writes = os.path.join(scratch, "writes.txt")
        own = {}
        write_count = None if args.no_own_writes else record_writes(args.program, given, writes)
        if write_count is not None:
            own = {work: [] for work in [0] + WORK_NS}
        elif args.no_own_writes:
            print("P: not measured (--no-own-writes)")
        else:
            print("P: not measured (no strace to record the program's writes)")
        a_times, floor_times = [], {size: [] for size in BLOCK_SIZES}
        for _ in range(args.rounds):
            a_times.append(piped_seconds([args.program], given, cpus=cpus))
            for size in BLOCK_SIZES:
                floor_times[size].append(
                    piped_seconds([args.floor, str(size), expected], given, cpus=cpus))
            for work, times in own.items():
                times.append(piped_seconds([args.floor, "--writes", writes, expected, str(work)],
                                           given, cpus=cpus))
        medians = {size: statistics.median(times) for size, times in floor_times.items()}
        fastest = min(medians, key=medians.get)
        print("L, the writer from memory into the pipe, median of %d rounds: %s"
              % (args.rounds, ", ".join("%d KiB %.1f ms" % (size // 1024, 1e3 * medians[size])
                                        for size in BLOCK_SIZES)))
        ratios = [a / floor for a, floor in zip(a_times, floor_times[fastest])]
        print("A, the program into the pipe: median %.1f ms; the fastest L: %d KiB blocks"
              % (1e3 * statistics.median(a_times), fastest // 1024))
        print("A/L: median %.3f, min %.3f, max %.3f over %d rounds"
              % (statistics.median(ratios), min(ratios), max(ratios), args.rounds))
        if own:
            print("P, the program's %d writes from memory: median %.1f ms; P/L %.3f, A/P %.3f"
                  % (write_count, median_ms(own[0]),
                     ratio_median(own[0], floor_times[fastest]), ratio_median(a_times, own[0])))
            print("P+N, with N ns of work for every 8 KiB before each write: %s"
                  % ", ".join("P+%d/L %.3f" % (work, ratio_median(own[work], floor_times[fastest]))
                              for work in WORK_NS))
        print("input characters per second: %.3g"
              % (input_chars / statistics.median(a_times)))

        # A terminal moves bytes far slower than a pipe: a tenth of the input.
        few_count = max(1, args.sentences // 10)
        few, few_expected = make_files(scratch, few_count)
        terminal = {size: [] for size in ["A"] + BLOCK_SIZES}
        for _ in range(args.rounds):
            terminal["A"].append(terminal_seconds([args.program], few, cpus[0]))
            for size in BLOCK_SIZES:
                terminal[size].append(
                    terminal_seconds([args.floor, str(size), few_expected], few, cpus[0]))
        print("into a pseudo-terminal, %d sentences, median of %d rounds: A %.1f ms; L %s"
              % (few_count, args.rounds, median_ms(terminal["A"]),
                 ", ".join("%d KiB %.1f ms" % (size // 1024, median_ms(terminal[size]))
                           for size in BLOCK_SIZES)))

        # A process's peak varies by a tenth from run to run: the median of
        # several runs, interleaved.
        peaks = [(peak_kilobytes(args.program, few), peak_kilobytes(args.program, given))
                 for _ in range(PEAK_RUNS)]
        small_peak = statistics.median(small for small, _ in peaks)
        large_peak = statistics.median(large for _, large in peaks)
        growth = large_peak / small_peak - 1
        # Ten times the input may cost at most a tenth more memory; less is
        # as good as flat.
        grows = growth > 0.10
        print("peak memory, median of %d runs: %d KiB for %d sentences, %d KiB for %d "
              "(%+.1f%%): %s"
              % (PEAK_RUNS, small_peak, few_count, large_peak, args.sentences,
                 100 * growth, "GROWS" if grows else "flat"))

        if not args.smoke and grows:
            sys.exit(1)


if __name__ == "__main__":
    main()
