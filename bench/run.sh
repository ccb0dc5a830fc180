#!/usr/bin/env bash
# Builds the program and runs the benchmarks, printing their figures:
# the whole program against the cost of copying its output, and
# translate_sentence on its own. Arguments go to bench/whole_program.py
# (e.g. --pairs 25).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --parallel >/dev/null
/usr/bin/python3 bench/whole_program.py --program build/varnolt "$@"
./build/translate_bench
