#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SystemCallCount.sh BENCH OUT.json: the system calls of one Write and of one fresh Read (a new
# object that Reads and is destroyed) of a 64 B object, for the library and for the design's
# floor, as strace counts them in the writer and in the reader process of `BENCH --round-trips`.
#
# Each kind runs twice, with 20 and with 220 round trips after the first; the difference over the
# 200 more is one round trip's calls, without what a process does once (starting, the first
# round). The reader's turns alone (kind "turns": a line to the reader and its answer, nothing
# moved) are counted the same way and taken off, so what is left is the exchange's own, rounded
# to whole calls. Writes
# {"round_trips": 200, "library": {"write": {"total": T, "calls": {"name": n, ...}}, "read": ...},
# "floor": ...} to OUT.json, the counts per round trip; {"skipped": reason} without strace.
# Everything runs in a temporary directory of its own, removed afterwards.
set -euo pipefail
bench=$1
out=$2
few=20
many=220

if ! command -v strace >/dev/null 2>&1; then
    printf '{"skipped": "strace is not installed"}\n' >"$out"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Traces `bench --round-trips KIND ROUNDS` into $work/KIND.ROUNDS.<pid>, one file per process, and
# prints "writer NAME COUNT" and "reader NAME COUNT" lines for every system call made.
trace() {
    local kind=$1 rounds=$2
    mkdir -p "$work/tmp"
    TMPDIR=$work/tmp strace -f -ff -qq -o "$work/$kind.$rounds" "$bench" --round-trips "$kind" \
        "$rounds" ||
        { echo "SystemCallCount.sh: $kind round trips failed under strace" >&2; exit 1; }
    local file side
    for file in "$work/$kind.$rounds".*; do
        side=writer
        grep -q -- '"--reader"' "$file" && side=reader
        grep -oE '^[a-z_0-9]+\(' "$file" | tr -d '(' | sort | uniq -c |
            awk -v side="$side" '{print side, $2, $1}'
        rm "$file"
    done
}

# "KIND SIDE NAME COUNT" per round trip: the difference between the two runs over their rounds.
per_round() {
    local kind=$1
    { trace "$kind" "$few" | sed 's/^/few /'; trace "$kind" "$many" | sed 's/^/many /'; } |
        awk -v kind="$kind" -v rounds=$((many - few)) '
            { count[$2 " " $3] += ($1 == "many" ? $4 : -$4) }
            END { for (call in count) printf "%s %s %.2f\n", kind, call, count[call] / rounds }'
}

{
    per_round turns
    per_round library
    per_round floor
} | awk -v rounds=$((many - few)) '
    $1 == "turns" { turns[$2 " " $3] = $4; next }
    { own[$1 "|" $2 "|" $3] = $4 }
    END {
        for (key in own) {
            split(key, part, "|")
            # Whole calls: a signal that restarts one call of a run is not a call of a round.
            value = own[key] - turns[part[2] " " part[3]]
            value = int(value + (value < 0 ? -0.5 : 0.5))
            if (value != 0) {
                calls[part[1] "|" part[2]] = calls[part[1] "|" part[2]] sep[part[1] "|" part[2]] \
                    sprintf("\"%s\": %s", part[3], value)
                sep[part[1] "|" part[2]] = ", "
                total[part[1] "|" part[2]] += value
            }
        }
        printf "{\"round_trips\": %d", rounds
        for (k = 1; k <= 2; ++k) {
            kind = k == 1 ? "library" : "floor"
            printf ", \"%s\": {", kind
            for (s = 1; s <= 2; ++s) {
                side = s == 1 ? "writer" : "reader"
                name = s == 1 ? "write" : "read"
                printf "%s\"%s\": {\"total\": %s, \"calls\": {%s}}", (s == 1 ? "" : ", "), name,
                    total[kind "|" side] + 0, calls[kind "|" side]
            }
            printf "}"
        }
        printf "}\n"
    }' >"$out"
