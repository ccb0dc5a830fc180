#!/usr/bin/env bash
# Starts or stops the wine session the Windows tests share: a prefix of the
# tests' own, and one persistent wineserver so that each run of the program
# does not pay wine's start-up.
set -euo pipefail
: "${WINEPREFIX:?}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
start)
    mkdir -p "$WINEPREFIX"
    # Wine's background processes outlive this script: they must not hold
    # its output open, or the test runner would wait for them.
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k || true
    ;;
esac
