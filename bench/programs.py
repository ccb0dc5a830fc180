#!/usr/bin/env python3
"""The release's programs, one for each platform of the table of platforms,
as their release builds made them: the size of each, and the start-up
cost of the self-contained x86_64 program against the dynamic one of the
development build,
each a whole process run with an empty input (start, the welcome, end of
input, exit), timed in alternating pairs. Both outputs are checked first.

    bench/programs.py [--runs N]

It prints figures; it judges none.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.join(HERE, "..")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "program"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "cmake"))
import platforms  # noqa: E402
from varnolt_texts import transcript  # noqa: E402


def program(platform):
    """The platform's program as its release build made it (the native one:
    the development build's), and how it is linked; None where it is not
    built."""
    folder = (os.path.join(SOURCE_DIR, "build") if platform == "native"
              else platforms.release_folder(platform))
    try:
        made = platforms.manifest(folder)
    except AssertionError:
        return None, None
    return os.path.join(folder, made["program"][0]), made["link"][0]


def stripped_size(path, platform):
    """The size of the program as its package holds it: stripped (the
    Windows and WebAssembly ones are stripped as they are linked)."""
    if platforms.system(platforms.TABLE[platform]) != "linux":
        return os.path.getsize(path)
    copy = path + ".stripped"
    subprocess.run(["objcopy", "--strip-all", "--remove-section=.comment", path, copy],
                   check=True)
    size = os.path.getsize(copy)
    os.remove(copy)
    return size


def start_up(command, runs):
    """The wall time of each of runs whole processes."""
    times = []
    for _ in range(runs):
        begun = time.perf_counter()
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       check=True)
        times.append(time.perf_counter() - begun)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=200, help="pairs of start-ups")
    options = parser.parse_args()

    print("| platform | link | program | stripped |")
    print("| --- | --- | --- | --- |")
    for name in platforms.TABLE:
        path, link = program(name)
        if path is None or not os.path.exists(path):
            print("| %s | - | not built | |" % name)
            continue
        print("| %s | %s | %d bytes | %d bytes |" % (
            name, link, os.path.getsize(path), stripped_size(path, name)))

    dynamic, static = program("native")[0], program("x86_64")[0]
    for path in [dynamic, static]:
        written = subprocess.run([path], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, check=True).stdout
        assert written == transcript(b""), path
    pairs = [(start_up([dynamic], 1)[0], start_up([static], 1)[0])
             for _ in range(options.runs)]
    dynamic_times = [d for d, _ in pairs]
    static_times = [s for _, s in pairs]
    print()
    print("start-up, whole process on an empty input, %d pairs:" % options.runs)
    for label, times in [("dynamic (native)", dynamic_times), ("static PIE (x86_64)", static_times)]:
        print("  %-20s median %.0f us (min %.0f, max %.0f)" % (
            label, statistics.median(times) * 1e6, min(times) * 1e6, max(times) * 1e6))
    print("  static/dynamic, median of pairs: %.2f" % statistics.median(
        s / d for d, s in pairs))


if __name__ == "__main__":
    main()
