#!/usr/bin/env python3
"""The WebAssembly program and its web page, in figures:

- the size of the .wasm, and gzipped; the web page's transfer size, each of
  its files gzipped as a server that compresses sends it;
- in each browser engine (chromium, firefox-esr, WebKitGTK), served from
  127.0.0.1: the time to the welcome, on a first load and from the
  service worker's cache, the bytes of each, and the time from a paste of
  20,000 characters to its codes (bench/web_start.mjs);
- the page's cost per line in headless chromium: a sentence pasted in as a
  user would, Enter, and the time from the Enter that asks for its codes
  until the terminal shows the last of them (bench/web_lines.mjs);
- under Node's WASI against the native program built from the same tree,
  apart: the cost per byte, the time for a large input (--megabytes of
  maximum-length sentences) less the time for a tiny one (one sentence of
  TINY_SENTENCE characters), into /dev/null and into a pipe drained by cat;
  and the start-up, the whole run on the tiny input. Both programs' outputs
  are checked first; the runs are interleaved, every round each program on
  each input into each sink, and the figures are medians of the rounds.
  Node runs in its own environment: without NODE_EXTRA_CA_CERTS, whose
  certificate bundle Node reads as it starts (the figures say whether the
  caller's environment sets it, and give that start-up too). The figures
  say which CPUs the rounds ran on (run it under taskset to choose them)
  and the load average before and after them.

    bench/wasm.py [--build build-release-wasm32-wasi] [--native build/varnolt]
                  [--loads N] [--lines N] [--rounds N] [--megabytes N]

It prints figures; it judges none.
"""

import argparse
import contextlib
import glob
import gzip
import hashlib
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "program"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "cmake"))
sys.path.insert(0, HERE)
import platforms  # noqa: E402
from varnolt_texts import codes  # noqa: E402
from whole_program import check_output, make_files, piped_seconds, sentences  # noqa: E402

PLATFORM, = [name for name, facts in platforms.TABLE.items() if platforms.system(facts) == "wasi"]
# The tiny input's one sentence, in characters: its run is all start-up.
TINY_SENTENCE = 1000
# The sentences, in characters, whose cost per line the page is timed for.
LINE_CASES = [3, 100, 9998]
CHROMIUM = "/usr/bin/chromium"
# The variable whose certificate bundle Node reads as it starts.
EXTRA_CERTIFICATES = "NODE_EXTRA_CA_CERTS"


def gzipped(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), compresslevel=9, mtime=0))


def install_page(build, site):
    subprocess.run(["cmake", "--install", build, "--prefix", site], check=True,
                   stdout=subprocess.DEVNULL)
    return sorted(os.listdir(site))


@contextlib.contextmanager
def served(site):
    """The address of site, served from 127.0.0.1 while the block runs."""
    server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1",
                               "0", "--directory", site], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    try:
        port = re.search(rb"port (\d+)", server.stdout.readline()).group(1).decode()
        yield "http://127.0.0.1:%s/" % port
    finally:
        server.kill()
        server.wait()


def web_figures(site, modules, loads):
    webkit = glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser")
    subprocess.run(["node", os.path.join(HERE, "web_start.mjs"), "--site", site,
                    "--python", sys.executable, "--modules", modules, "--loads", str(loads),
                    "--chromium", CHROMIUM, "--firefox", "/usr/bin/firefox-esr",
                    "--webkit", webkit[0], "--webkit-driver", "/usr/bin/WebKitWebDriver"],
                   check=True)


def line_times(url, modules, rounds, scratch):
    """The page's milliseconds per line, by case, each case a sentence of
    the benchmark's first, cut to LINE_CASES characters."""
    first = next(sentences(1))
    cases = [{"name": "%d characters" % size, "sentence": first[:size].decode(),
              "codes": codes(first[:size]).decode()} for size in LINE_CASES]
    path = os.path.join(scratch, "cases.json")
    with open(path, "w") as f:
        json.dump(cases, f)
    said = subprocess.run(["node", os.path.join(HERE, "web_lines.mjs"), "--url", url,
                           "--cases", path, "--rounds", str(rounds), "--modules", modules,
                           "--chromium", CHROMIUM], stdout=subprocess.PIPE, check=True,
                          text=True).stdout
    times = {case["name"]: [] for case in cases}
    for line in said.splitlines():
        name, ms = line.rsplit(" ", 1)
        times[name].append(float(ms))
    return times


def make_inputs(directory, megabytes, native):
    """The large input, --megabytes of the whole-program benchmark's
    sentences (its first 100, over and over, the native program's output
    for those checked), and the tiny one; returns their paths."""
    unit, expected = make_files(directory, 100)
    check_output(native, unit, expected)
    with open(unit, "rb") as f:
        cycles = f.read()[1:]
    large = os.path.join(directory, "large.txt")
    with open(large, "wb") as f:
        f.write(b"\n" + cycles * max(1, round(megabytes * 1e6 / len(cycles))))
    tiny = os.path.join(directory, "tiny.txt")
    with open(tiny, "wb") as f:
        f.write(b"\n" + next(sentences(1))[:TINY_SENTENCE] + b"\n\n\n")
    return large, tiny


def output_digest(command, given, env=None):
    with open(given, "rb") as stdin:
        producer = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, env=env)
        digest = hashlib.sha256()
        for chunk in iter(lambda: producer.stdout.read(1 << 20), b""):
            digest.update(chunk)
        producer.wait()
    return digest.hexdigest()


def null_seconds(command, stdin_path, env=None):
    """Runs command with stdin from a file and its output into /dev/null."""
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=sink, env=env, check=True)
        return time.perf_counter() - start


def median_ms(times):
    return 1e3 * statistics.median(times)


def per_byte_and_start_up(native, wasi, rounds, megabytes):
    """Prints the per-byte figures and the start-up figures, native and
    under Node's WASI, measured in the same interleaved rounds."""
    own = {name: value for name, value in os.environ.items() if name != EXTRA_CERTIFICATES}
    extra = os.environ.get(EXTRA_CERTIFICATES)
    with tempfile.TemporaryDirectory() as scratch:
        large, tiny = make_inputs(scratch, megabytes, native)
        for given in [large, tiny]:
            if output_digest([native], given) != output_digest(wasi, given, own):
                sys.exit("the WebAssembly program's output differs from the native one's")
        runs = {"native": ([native], None), "wasi": (wasi, own)}
        if extra is not None:
            runs["wasi, with %s" % EXTRA_CERTIFICATES] = (wasi, None)
        sinks = {"/dev/null": null_seconds, "a pipe": piped_seconds}
        times = {(run, sink, given): [] for run in runs for sink in sinks
                 for given in [large, tiny]}
        load = os.getloadavg()[0]
        for _ in range(rounds):
            for run, (command, env) in runs.items():
                for sink, timed in sinks.items():
                    for given in [large, tiny]:
                        times[run, sink, given].append(timed(command, given, env=env))

        size = os.path.getsize(large) - os.path.getsize(tiny)
        # The figures, a pipe's most, hang on what else the machine runs.
        print("per byte: %.1f MB of input more than the tiny one's %d bytes, %d rounds "
              "on CPUs %s, load average %.1f before them and %.1f after"
              % (size / 1e6, os.path.getsize(tiny), rounds,
                 ",".join(map(str, sorted(os.sched_getaffinity(0)))), load,
                 os.getloadavg()[0]))
        for sink in sinks:
            cost = {run: [a - b for a, b in zip(times[run, sink, large], times[run, sink, tiny])]
                    for run in ["native", "wasi"]}
            print("  into %s: native %.2f ns, Node's WASI %.2f ns a byte of input; "
                  "WASI/native: median %.2f"
                  % (sink, 1e9 * statistics.median(cost["native"]) / size,
                     1e9 * statistics.median(cost["wasi"]) / size,
                     statistics.median(w / n for n, w in zip(cost["native"], cost["wasi"]))))
        print("start-up, the whole run on the tiny input into /dev/null (%s %s):"
              % (EXTRA_CERTIFICATES, "is set here" if extra is not None else "is not set here"))
        for run in runs:
            print("  %s: median %.1f ms (min %.1f)" % (
                run, median_ms(times[run, "/dev/null", tiny]),
                1e3 * min(times[run, "/dev/null", tiny])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=platforms.release_folder(PLATFORM))
    parser.add_argument("--native", default=os.path.join(SOURCE_DIR, "build", "varnolt"))
    parser.add_argument("--loads", type=int, default=9)
    parser.add_argument("--lines", type=int, default=5, help="rounds of the page's lines")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--megabytes", type=float, default=50)
    args = parser.parse_args()
    wasm = os.path.join(args.build, "varnolt")
    wasi = platforms.launcher(platforms.TABLE[PLATFORM]) + [wasm]

    print("the .wasm: %d bytes, %d gzipped" % (os.path.getsize(wasm), gzipped(wasm)))
    with tempfile.TemporaryDirectory() as scratch:
        site = os.path.join(scratch, "site")
        files = install_page(args.build, site)
        page = [name for name in files if not name.endswith(".txt")]
        sizes = {name: gzipped(os.path.join(site, name)) for name in page}
        print("the web page: %d bytes gzipped (%s)" % (sum(sizes.values()), ", ".join(
            "%s %d" % item for item in sorted(sizes.items()))))

        npm = os.path.join(scratch, "npm")
        subprocess.run(["cmake", "-DNPM=" + npm, "-DSOURCE=" + os.path.join(
            SOURCE_DIR, "tests", "web"), "-DNPM_PROGRAM=npm", "-P",
            os.path.join(SOURCE_DIR, "tests", "web", "setup.cmake")], check=True)
        modules = os.path.join(npm, "node_modules")
        sys.stdout.flush()
        web_figures(site, modules, args.loads)
        with served(site) as url:
            lines = line_times(url, modules, args.lines, scratch)
        print("the page's cost per line in headless chromium, from the Enter that asks "
              "for the codes until the terminal shows the last of them (%d rounds):"
              % args.lines)
        for name, times in lines.items():
            print("  a sentence of %s: median %.1f ms (min %.1f, max %.1f)"
                  % (name, statistics.median(times), min(times), max(times)))

    per_byte_and_start_up(args.native, wasi, args.rounds, args.megabytes)


if __name__ == "__main__":
    main()
