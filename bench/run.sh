#!/usr/bin/env bash
# Builds the program and runs the benchmarks, printing their figures:
# the whole program against the floor of moving its output through a pipe,
# and translate_sentence on its own. Arguments go to
# bench/whole_program.py (e.g. --rounds 25).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --parallel >/dev/null
/usr/bin/python3 bench/whole_program.py --program build/varnolt --floor build/pipe_floor "$@"
./build/translate_bench
