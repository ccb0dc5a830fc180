#!/usr/bin/env python3
"""The WebAssembly program and its web page, in figures:

- the size of the .wasm, and gzipped; the web page's transfer size, each of
  its files gzipped as a server that compresses sends it;
- the time from navigation to the welcome in headless chromium, served
  from 127.0.0.1, the median of several loads (bench/web_start.mjs);
- throughput under Node's WASI against the native program, in the same
  run: maximum-length sentences into a pipe, both outputs checked first,
  timed in alternating pairs.

    bench/wasm.py [--build build-release-wasm32-wasi] [--native build/varnolt]
                  [--loads N] [--pairs N] [--sentences N]

It prints figures; it judges none.
"""

import argparse
import gzip
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "program"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "cmake"))
sys.path.insert(0, HERE)
import platforms  # noqa: E402
from whole_program import check_output, make_files, piped_seconds  # noqa: E402

PLATFORM, = [name for name, facts in platforms.TABLE.items() if platforms.system(facts) == "wasi"]


def gzipped(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), compresslevel=9, mtime=0))


def install_page(build, site):
    subprocess.run(["cmake", "--install", build, "--prefix", site], check=True,
                   stdout=subprocess.DEVNULL)
    return sorted(os.listdir(site))


def start_times(site, modules, loads):
    server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1",
                               "0", "--directory", site], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    try:
        port = re.search(rb"port (\d+)", server.stdout.readline()).group(1).decode()
        said = subprocess.run(["node", os.path.join(HERE, "web_start.mjs"),
                               "--url", "http://127.0.0.1:%s/" % port, "--runs", str(loads),
                               "--modules", modules, "--chromium", "/usr/bin/chromium"],
                              stdout=subprocess.PIPE, check=True).stdout
        return [float(line) for line in said.split()]
    finally:
        server.kill()
        server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build-release-" + PLATFORM))
    parser.add_argument("--native", default=os.path.join(SOURCE_DIR, "build", "varnolt"))
    parser.add_argument("--loads", type=int, default=9)
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--sentences", type=int, default=100)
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
        times = start_times(site, os.path.join(npm, "node_modules"), args.loads)
        print("navigation to the welcome in headless chromium: median %.0f ms "
              "(min %.0f, max %.0f, %d loads)"
              % (statistics.median(times), min(times), max(times), len(times)))

        given, expected = make_files(scratch, args.sentences)
        check_output(args.native, given, expected)
        with open(given, "rb") as stdin:
            out = subprocess.run(wasi, stdin=stdin, stdout=subprocess.PIPE, check=True).stdout
        with open(expected, "rb") as e:
            if out != e.read():
                sys.exit("the WebAssembly program's output differs from the expected output")
        native, node = [], []
        for _ in range(args.pairs):
            native.append(piped_seconds([args.native], given))
            node.append(piped_seconds(wasi, given))
        size = os.path.getsize(given)
        print("input characters per second (%d sentences, %d pairs): native %.3g, "
              "Node's WASI %.3g; WASI/native time: median %.2f"
              % (args.sentences, args.pairs, size / statistics.median(native),
                 size / statistics.median(node),
                 statistics.median([b / a for a, b in zip(native, node)])))


if __name__ == "__main__":
    main()
