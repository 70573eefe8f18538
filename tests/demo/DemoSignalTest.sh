#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo under Ctrl-C, under a lock that another program holds, and beside another writer or
# another user of the same key, as a user meets them.
#
# usage: DemoSignalTest.sh DEMO TMPDIR CASE [LAUNCHER HOLDER]
#   tour-interrupted       Ctrl-C (SIGINT to the tour's process group) once the tour's exchange
#                          has said that it waits for the key's lock: the tour says it was
#                          interrupted, exits 1 and leaves no segment behind
#   any-moment             Ctrl-C at a spread of moments of each command, from its very start:
#                          each ends as interrupted (never as failed) or done, or, only where it
#                          had printed nothing yet, by the signal itself (status 130: the signal
#                          came before main); none leaves a segment or a key file behind
#   running                Ctrl-C at a spread of moments once the tour or a write has printed
#                          its first line: each ends as interrupted (never as failed) or done;
#                          any-moment for Wine, where a Ctrl-C while Wine still starts the
#                          program may end it silently or leave it hung, before its main runs
#   read-lock-held         `read --wait 0.5` while another program holds the key's lock: it ends
#                          after its wait, saying who holds the lock (on Windows, which shows no
#                          lock's holder, that another process does)
#   read-lock-interrupted  the same with --wait 60, interrupted once it has said that it waits
#                          for the lock: it ends at once, saying how long it waited
#   write-lock-held        `write --hold 0.5` while another program holds the key's lock: it ends
#                          after its hold, saying who holds the lock and that it wrote nothing
#   write-lock-interrupted the same with --hold 60, interrupted once it has said that it waits
#                          for the lock: it ends at once, and no object appears when the lock is
#                          let go
#   two-writers            a second `write` of a key that a first one holds, with no reader: the
#                          second fails, and the first, which takes an attachment for a reader,
#                          goes on holding until a real reader has read its object
#   other-user             (as root) `write --key demo` by the user nobody after root's: no warning,
#                          although root's lock file of the key stays in the shared TMPDIR; exit
#                          status 77 (skipped) without root. Wherever the checkout lies (a clone
#                          under root's 0700 home, say), nobody reaches what it needs: the shared
#                          TMPDIR is a fresh directory of mode 1777 under the system's temporary
#                          directory, removed afterwards, and the demo, with the libraries it loads
#                          from places that nobody may read, is run from a copy in it (and so
#                          is a sanitizer's suppressions file)
# TMPDIR is made afresh and removed; a segment's key file left in it fails the case.
#
# With LAUNCHER (wine64), DEMO is a Windows program run through it; SIGINT to a Wine process is
# a Ctrl-C (CTRL_C_EVENT) to the program, as in a console. The key's lock is then held by
# HOLDER, the Windows test program whose role "hold-lock KEY" takes it with LockFileEx and holds
# it until its standard input ends; without LAUNCHER, by flock(1) on the key's lock file.
set -euo pipefail

demo=$1 tmpdir=$2 case=$3 launcher=${4:-} holder=${5:-}
rm -rf "$tmpdir"
mkdir -p "$tmpdir"
# Wine keeps its server's socket under TMPDIR: Windows programs keep theirs.
[ -n "$launcher" ] || export TMPDIR=$tmpdir
# Where the keys' files go; the case other-user moves it.
key_dir=$tmpdir

# The demo, run as a user runs it.
demo_command=(${launcher:+"$launcher"} "$demo")
# The process groups started in the background, ended on every way out.
started=()
finish() {
    local code=$?
    local group
    for group in "${started[@]}"; do
        kill -KILL -- "-$group" 2>/dev/null || true
    done
    rm -rf "$tmpdir"
    [ "$key_dir" = "$tmpdir" ] || rm -rf "$key_dir"
    exit "$code"
}
trap finish EXIT

fail() {
    echo "FAILED: $*" >&2
    [ -f "$tmpdir/out" ] && sed 's/^/  | /' "$tmpdir/out" >&2
    exit 1
}

# The library's lock file of a key: Qt's key file (the key's ASCII letters, then the SHA-1 hex of
# its UTF-8 bytes) with ".lock." and this user's uid appended.
lock_file_of() {
    local letters hash
    letters=$(printf '%s' "$1" | tr -cd 'A-Za-z')
    hash=$(printf '%s' "$1" | sha1sum | cut -d' ' -f1)
    echo "$tmpdir/qipc_sharedmemory_$letters$hash.lock.$(id -u)"
}

# Starts the demo with the arguments given, its output in $tmpdir/out (emptied first: a signal
# may end the process before it opens the file), and sets $launched to its process id. Job
# control is on while it starts, so that it runs in a process group of its own, which SIGINT to
# the group reaches as Ctrl-C in a terminal does (the demo and the reader it starts), and which
# does not start with SIGINT ignored, as background commands of a plain script do. It is off
# again at once: with it on, bash may report the end of a job and then lose its exit status.
launch_demo() {
    : >"$tmpdir/out"
    set -m
    "${demo_command[@]}" "$@" >"$tmpdir/out" 2>&1 9>&- &
    launched=$!
    set +m
    started+=("$launched")
}

# Takes the lock of key $1 for this script until release_lock, as another program would; the
# lock stays held on file descriptor 9, which every command started meanwhile closes (9>&-).
hold_lock() {
    if [ -z "$launcher" ]; then
        exec 9>"$(lock_file_of "$1")"
        flock 9
        return
    fi
    mkfifo "$tmpdir/holder.in"
    set -m
    "$launcher" "$holder" --child hold-lock "$1" <"$tmpdir/holder.in" >"$tmpdir/holder.out" 2>&1 &
    started+=("$!")
    set +m
    exec 9>"$tmpdir/holder.in"
    wait_for_output "$tmpdir/holder.out" '^locked'
}

release_lock() {
    if [ -z "$launcher" ]; then
        flock --unlock 9
    else
        exec 9>&-
    fi
}

# Waits up to 30 s for the file $1 to hold a line matching $2.
wait_for_output() {
    local tries=0
    until grep -q -- "$2" "$1" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 3000 ] || fail "no line matching '$2' within 30 s"
        sleep 0.01
    done
}

# Waits up to 20 s for process $1 to end; its exit status goes to $status.
wait_for_exit() {
    local tries=0
    while kill -0 "$1" 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -ge 2000 ]; then
            kill -KILL -- "-$1" 2>/dev/null || true
            fail "process $1 did not end within 20 s"
        fi
        sleep 0.01
    done
    status=0
    wait "$1" || status=$?
    unix_line_ends "$tmpdir/out"
}

# A Windows program ends its lines in "\r\n": the patterns here expect "\n".
unix_line_ends() {
    [ ! -f "$1" ] || sed -i 's/\r$//' "$1"
}

# No key file in the temporary directory, and, when a process id is given, no System V segment
# that this process created.
expect_no_segment_left() {
    local left
    left=$(find "$key_dir" -name 'qipc_*' ! -name '*.lock' ! -name '*.lock.*' \
        -printf '%f ')
    [ -z "$left" ] || fail "left behind: $left"
    if [ -n "${1:-}" ] && [ -r /proc/sysvipc/shm ]; then
        left=$(awk -v pid="$1" 'NR > 1 && $5 == pid {print $2}' /proc/sysvipc/shm)
        [ -z "$left" ] || fail "process $1 left segment $left behind"
    fi
}

# Ctrl-C after $1 seconds of the demo command given after it; see any-moment above.
interrupt_after() {
    local delay=$1
    shift
    launch_demo "$@"
    local pid=$launched
    sleep "$delay"
    kill -INT -- "-$pid" 2>/dev/null || true
    wait_for_exit "$pid"
    if [ "$status" -eq 130 ]; then
        [ ! -s "$tmpdir/out" ] ||
            fail "'$*' ended by the signal after printing, Ctrl-C at $delay s"
    elif [ "$status" -gt 1 ]; then
        fail "'$*' exit status $status after Ctrl-C at $delay s"
    elif grep -q FAILED "$tmpdir/out"; then
        fail "'$*' reported a failure where it was interrupted, at $delay s"
    fi
    expect_no_segment_left "$pid"
}

# Ctrl-C $1 seconds after the demo command given after it printed its first line; see running.
interrupt_once_running() {
    local delay=$1
    shift
    launch_demo "$@"
    local pid=$launched
    wait_for_output "$tmpdir/out" .
    sleep "$delay"
    kill -INT -- "-$pid" 2>/dev/null || true
    wait_for_exit "$pid"
    [ "$status" -le 1 ] || fail "'$*' exit status $status after Ctrl-C at $delay s"
    grep -q FAILED "$tmpdir/out" && fail "'$*' reported a failure where it was interrupted, at $delay s"
    grep -q 'interrupted\|every check held\|hold ended' "$tmpdir/out" ||
        fail "'$*' said neither that it was interrupted nor that it was done"
    expect_no_segment_left "$pid"
}

# Runs the demo command given while another program holds the lock of "held key", until it ends
# by itself: it must end with exit status 1. The lock stays held until the command has ended,
# however long it takes: a command that ignores its --wait or --hold fails here, at timeout's
# 20 s, rather than at ctest's time-out.
run_while_lock_held() {
    hold_lock "held key"
    status=0
    timeout --kill-after=2 20 "${demo_command[@]}" "$@" >"$tmpdir/out" 2>&1 9>&- || status=$?
    release_lock
    unix_line_ends "$tmpdir/out"
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
}

# Starts the demo command given while another program holds the lock of "held key", and Ctrl-C
# once it has said that it waits for the lock: it must end with exit status 1. Its process id
# stays in $launched.
interrupt_while_lock_held() {
    hold_lock "held key"
    launch_demo "$@"
    wait_for_output "$tmpdir/out" 'waiting for it'
    kill -INT -- "-$launched"
    wait_for_exit "$launched"
    release_lock
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
}

# How a read names the holder of the key's lock: Linux shows it in /proc/locks, Windows not.
if [ -n "$launcher" ]; then
    holder_text="the key.s lock is held by another process"
    tour_key=ovds-demo-tour
else
    holder_text="the key.s lock is held by process [0-9]"
    tour_key=ovds-demo-tour-$(id -u)
fi

case $case in
tour-interrupted)
    hold_lock "$tour_key"
    launch_demo tour
    tour=$launched
    wait_for_output "$tmpdir/out" '^\[4/4\] exchange'
    wait_for_output "$tmpdir/out" 'waiting for it'
    kill -INT -- "-$tour"
    release_lock
    wait_for_exit "$tour"
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    grep -q '^tour: interrupted$' "$tmpdir/out" || fail "the tour did not say it was interrupted"
    expect_no_segment_left "$tour"
    ;;
any-moment)
    for delay in 0 0.01 0.02 0.04 0.06 0.08 0.1 0.12 0.14 0.16 0.2 0.25 0.3 0.4; do
        interrupt_after "$delay" tour
    done
    for delay in 0 0.005 0.01 0.02 0.05; do
        interrupt_after "$delay" tarn
        interrupt_after "$delay" threads --items 200000
        interrupt_after "$delay" write --key "any moment" --field answer=42 --hold 5
        interrupt_after "$delay" read --key "any moment" --wait 5
    done
    ;;
running)
    for delay in 0 0.05 0.1 0.2 0.4; do
        interrupt_once_running "$delay" tour
        interrupt_once_running "$delay" write --key "once running" --field answer=42 --hold 5
    done
    ;;
read-lock-held)
    run_while_lock_held read --key "held key" --wait 0.5
    grep -q "within 0\.[5-9] s: $holder_text" "$tmpdir/out" ||
        fail "the read did not say who held the lock"
    expect_no_segment_left
    ;;
read-lock-interrupted)
    interrupt_while_lock_held read --key "held key" --wait 60
    grep -q "interrupted after [0-9.]* s: $holder_text" "$tmpdir/out" ||
        fail "the read did not say it was interrupted while the lock was held"
    grep -q 'after [1-5][0-9]\.[0-9] s' "$tmpdir/out" && fail "it claims to have waited its full --wait"
    expect_no_segment_left
    ;;
write-lock-held)
    run_while_lock_held write --key "held key" --field answer=42 --hold 0.5
    grep -q "gave up after 0\.[5-9] s (--hold): $holder_text.*; nothing was written" \
        "$tmpdir/out" || fail "the write did not say who held the lock and that it wrote nothing"
    expect_no_segment_left
    ;;
write-lock-interrupted)
    interrupt_while_lock_held write --key "held key" --field answer=42 --hold 60
    grep -q "interrupted after [0-9.]* s: $holder_text.*; nothing was written" "$tmpdir/out" ||
        fail "the write did not say it was interrupted while the lock was held, writing nothing"
    grep -q '^wrote an object' "$tmpdir/out" && fail "it wrote after being interrupted"
    expect_no_segment_left "$launched"
    ;;
two-writers)
    "$demo" write --key "two writers" --field n=1 --hold 60 >"$tmpdir/first" 2>&1 &
    first=$!
    started+=("$first")
    wait_for_output "$tmpdir/first" '^holding it until a reader attaches'
    status=0
    timeout --kill-after=2 20 "$demo" write --key "two writers" --field n=2 --hold 1 \
        >"$tmpdir/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "the second writer's exit status $status, expected 1"
    grep -q 'could not write the object' "$tmpdir/out" || fail "the second writer did not fail"
    sleep 0.2  # the first writer looks every 20 ms
    kill -0 "$first" 2>/dev/null || {
        cp "$tmpdir/first" "$tmpdir/out"
        fail "the first writer let go after the second writer's failed Write"
    }
    timeout --kill-after=2 20 "$demo" read --key "two writers" --wait 5 >"$tmpdir/out" 2>&1 ||
        fail "the reader found no object"
    written=$(sed -n 's/.*digest \([0-9a-f]*\)$/\1/p' "$tmpdir/first")
    grep -q "^digest $written\$" "$tmpdir/out" || fail "the reader did not get the first object"
    wait_for_exit "$first"
    [ "$status" -eq 0 ] || fail "the first writer's exit status $status, expected 0"
    grep -q '^a reader attached' "$tmpdir/first" || fail "the first writer saw no reader"
    expect_no_segment_left "$first"
    ;;
other-user)
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: needs root, to run the second writer as the user nobody"
        exit 77
    fi
    as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    key_dir=$(mktemp -d /tmp/ovds-other-user.XXXXXX)
    chmod 1777 "$key_dir"  # as /tmp, which every user shares
    export TMPDIR=$key_dir
    nobody_demo=$demo
    if ! "${as_nobody[@]}" test -x "$demo"; then
        mkdir -m 755 "$key_dir/bin" "$key_dir/lib"
        nobody_demo=$key_dir/bin/$(basename "$demo")
        cp "$demo" "$nobody_demo"
        for library in $(ldd "$demo" | awk '$2 == "=>" && $3 ~ /^\// {print $3}'); do
            "${as_nobody[@]}" test -r "$library" || cp "$library" "$key_dir/lib/"
        done
        chmod -R go+rX "$key_dir/bin" "$key_dir/lib"
    fi
    # A sanitizer's suppressions file in the checkout is as far out of nobody's reach.
    nobody_asan_options=${ASAN_OPTIONS:-}
    if [[ $nobody_asan_options =~ suppressions=([^:]*) ]] &&
        ! "${as_nobody[@]}" test -r "${BASH_REMATCH[1]}"; then
        install -m 644 "${BASH_REMATCH[1]}" "$key_dir/asan.supp"
        nobody_asan_options=${nobody_asan_options/"${BASH_REMATCH[1]}"/$key_dir/asan.supp}
    fi
    "$demo" write --key demo --field n=1 --hold 0.1 >"$tmpdir/out" 2>&1 || true
    status=0
    ASAN_OPTIONS=$nobody_asan_options \
        LD_LIBRARY_PATH=$key_dir/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "${as_nobody[@]}" \
        "$nobody_demo" write --key demo --field n=2 --hold 0.1 >"$tmpdir/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1 (no reader attached)"
    grep -q '^no reader attached' "$tmpdir/out" || fail "nobody's write did not write"
    grep -qi 'warning' "$tmpdir/out" && fail "nobody's write gave a warning"
    expect_no_segment_left
    ;;
*)
    echo "unknown case: $case" >&2
    exit 2
    ;;
esac
