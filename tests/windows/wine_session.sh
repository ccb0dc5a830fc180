#!/usr/bin/env bash
# Starts or stops the wine session the Windows tests share: a prefix of the
# tests' own with wine's services running, and one persistent wine server,
# so that each run of a program does not pay wine's start-up. Starting
# replaces any session left over from an interrupted run.
set -euo pipefail
: "${WINEPREFIX:?}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

stop_server() {
    # -k fails when no server runs; -w waits until the server has gone, so
    # that a new one can take the prefix at once.
    wineserver -k 2>/dev/null || true
    wineserver -w
}

case "$1" in
start)
    mkdir -p "$WINEPREFIX"
    stop_server
    # Wine's background processes outlive this script: they get a log file,
    # so that they do not hold the test runner's output open. The prefix is
    # made or brought up to date first, and wine is let finish that, every
    # process of it; otherwise it goes on doing so under the first tests.
    log="$WINEPREFIX/session.log"
    if ! { wineboot -u && wineserver -w && wineserver -p && wineboot -i; } \
        </dev/null >"$log" 2>&1; then
        echo "the wine session did not start; its log:" >&2
        cat "$log" >&2
        exit 1
    fi
    ;;
stop)
    stop_server
    ;;
*)
    echo "usage: $0 start | stop" >&2
    exit 2
    ;;
esac
