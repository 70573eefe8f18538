#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows test program of the build under Wine for ctest, and tells a test that failed
# from a program that never got as far as its tests.
#
# usage: RunUnderWine.sh WINE64 PROGRAM.exe [ARGS...]
#
# A test program writes before its first test runs (GoogleTest names its filter), so a run that
# fails without writing anything at all never reached a test: Wine did not start the program, or
# the program died while it was loaded. Then the launcher says so, with Wine's exit status and how
# long the run took, and runs the program once more with Wine's loader traced: when that run fails
# as well, the trace's end shows where; when it passes, the first run was a start that failed, and
# the test's verdict is that of the second run. Every such start is also appended, with its test,
# to the file that OVDS_WINE_START_LOG names, when it names one, so that a run of the suite can
# list them at its end.
set -uo pipefail

wine64=$1
shift

capture=$(mktemp)
error_capture=$(mktemp)
trace=$(mktemp)
trap 'rm -f "$capture" "$error_capture" "$trace"' EXIT

# The program's standard output and error stay apart, as a test may tell them apart; each is
# copied to see whether the program wrote anything.
started=$(date +%s%N)
exec 4> >(tee "$error_capture" >&2)
error_copy=$!
"$wine64" "$@" 2>&4 4>&- | tee "$capture"
status=${PIPESTATUS[0]}
exec 4>&-
wait "$error_copy"
if [ "$status" -eq 0 ] || [ -s "$capture" ] || [ -s "$error_capture" ]; then
    exit "$status"
fi

took_ms=$((($(date +%s%N) - started) / 1000000))
what="$(basename "$1") ${*:2}"
report="wine64 ended with status $status after $took_ms ms before $what wrote anything"
echo "[ WINE     ] $report: the program did not start or died while loading; running it again" \
     "with Wine's loader traced" >&2

WINEDEBUG=err+all,+loaddll,+process "$wine64" "$@" 2>"$trace"
second=$?
if [ "$second" -ne 0 ]; then
    echo "[ WINE     ] the second run failed too, with status $second; the end of Wine's trace:" >&2
    tail -n 40 "$trace" >&2
    outcome="the second run failed too (status $second)"
else
    echo "[ WINE     ] the second run passed: the first was a start that Wine failed" >&2
    outcome="the second run passed"
fi
if [ -n "${OVDS_WINE_START_LOG:-}" ]; then
    echo "$report; $outcome" >>"$OVDS_WINE_START_LOG"
fi
exit "$second"
