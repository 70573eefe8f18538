#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo's output on a console, as a person at a terminal sees it: the demo runs in a
# pseudo-terminal (script(1)), which under Wine is a Windows console whose output code page is
# not UTF-8 (437 under Wine's defaults).
#
# usage: DemoConsoleTest.sh DEMO TMPDIR CASE [LAUNCHER]
#   text      `write` of a key and a field in Chinese: both show as themselves, not as the
#             bytes of their UTF-8 read in the console's code page
#   warning   a warning of the library (a temporary directory that does not exist), as the
#             demo shows it: its Chinese shows as itself
#   progress  `threads` draws its progress line ("moved N of M items") before its report
# With LAUNCHER (wine64), DEMO is a Windows program run through it.
#
# A console redraws what it shows with escape sequences of its own (Wine's moves the cursor over
# spaces and breaks long lines), so the output is compared with those, spaces and line breaks
# taken out.
set -euo pipefail

demo=$1 tmpdir=$2 case=$3 launcher=${4:-}
rm -rf "$tmpdir"
mkdir -p "$tmpdir"
trap 'rm -rf "$tmpdir"' EXIT
# Wine keeps its server's socket under TMPDIR: Windows programs keep theirs.
[ -n "$launcher" ] || export TMPDIR=$tmpdir

demo_command=(${launcher:+"$launcher"} "$demo")

# Runs the command given after $1 in a pseudo-terminal, at most 60 s, and fails unless it exits
# with one of the statuses in $1 (a regular expression); prints what the terminal received,
# escape sequences, spaces and line breaks taken out.
on_console() {
    local statuses=$1 command status=0
    shift
    command=$(printf '%q ' "$@")
    timeout --kill-after=2 60 script --quiet --return --command "$command" /dev/null \
        </dev/null >"$tmpdir/raw" || status=$?
    if ! [[ "$status" =~ ^($statuses)$ ]]; then
        echo "FAILED: '$*' exit status $status; the console showed:" >&2
        cat -v "$tmpdir/raw" >&2
        exit 1
    fi
    sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[()][A-Za-z0-9]//g' "$tmpdir/raw" |
        tr -d ' \r\n'
}

expect_shown() {
    local shown=$1 text=$2
    if [[ "$shown" != *"$text"* ]]; then
        echo "FAILED: the console did not show '$text'; it showed:" >&2
        echo "$shown" >&2
        exit 1
    fi
}

case $case in
text)
    # Done (0, on Windows) or no reader within the hold (1, where a writer sees its readers).
    shown=$(on_console '0|1' "${demo_command[@]}" write --key 订单 --field 问候=你好 --hold 0)
    expect_shown "$shown" 'underkey"订单"'
    expect_shown "$shown" '问候:text"你好"'
    ;;
warning)
    if [ -n "$launcher" ]; then
        # Windows takes its temporary directory from TMP, which Wine sets for its programs: the
        # key's lock file cannot be opened there, and the Write is refused without the lock.
        missing='C:\ovds-no-such-folder'
        shown=$(on_console 1 "$launcher" cmd /c \
            "set TMP=$missing&& set TEMP=$missing&& Z:${demo//\//\\} write --key k --field a=1 --hold 0")
        expect_shown "$shown" '共享内存锁文件不可用，未读写共享内存块'
    else
        shown=$(TMPDIR=$tmpdir/missing on_console 1 "$demo" write --key k --field a=1 --hold 0)
        expect_shown "$shown" '共享内存块重置失败'
    fi
    ;;
progress)
    # Long enough for several redraws, which come every tenth of a second, on Linux; Wine moves
    # items about forty times slower.
    items=300000
    [ -z "$launcher" ] || items=10000
    shown=$(on_console 0 "${demo_command[@]}" threads --items "$items")
    [[ "$shown" =~ moved[0-9]+of${items}items ]] || {
        echo "FAILED: no progress line; the console showed:" >&2
        echo "$shown" >&2
        exit 1
    }
    expect_shown "$shown" 'everycheckheld'
    ;;
*)
    echo "unknown case: $case" >&2
    exit 2
    ;;
esac
