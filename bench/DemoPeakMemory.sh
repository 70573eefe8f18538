#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# DemoPeakMemory.sh DEMO OUT.json: the peak resident memory of `ovds-demo write --blob-mib 512`
# and of `ovds-demo read` as a user runs them in two terminals, each measured by
# `/usr/bin/time -f %M`, written to OUT.json as {"payload_kib", "writer_kib", "reader_kib",
# "shmem_enabled"}, the last the machine's choice for huge pages of shared memory at the time.
# Both run in a temporary directory of their own, so they meet no other run's segment. A machine
# with less than 3 GiB available writes {"skipped": reason} instead.
set -euo pipefail
demo=$1
out=$2
blob_mib=512
shmem_enabled=$(sed -n 's/.*\[\(.*\)\].*/\1/p' /sys/kernel/mm/transparent_hugepage/shmem_enabled \
    2>/dev/null || true)
shmem_enabled=${shmem_enabled:-unavailable}

available_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
if [ "${available_kib:-0}" -lt $((3 * 1024 * 1024)) ]; then
    printf '{"skipped": "needs 3 GiB of available memory, %s KiB are", "shmem_enabled": "%s"}\n' \
        "$available_kib" "$shmem_enabled" >"$out"
    exit 0
fi

work=$(mktemp -d)
writer=
cleanup() {
    # The writer holds its object until a reader attaches; one left waiting is ended here.
    if [ -n "$writer" ] && kill -0 "$writer" 2>/dev/null; then
        pkill -P "$writer" 2>/dev/null || true
        wait "$writer" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export TMPDIR=$work
/usr/bin/time -o "$work/writer.kib" -f %M \
    "$demo" write --key peak-memory --blob-mib "$blob_mib" --hold 60 >"$work/writer.log" 2>&1 &
writer=$!
for _ in $(seq 600); do
    grep -q '^holding' "$work/writer.log" 2>/dev/null && break
    kill -0 "$writer" 2>/dev/null || break
    sleep 0.1
done
/usr/bin/time -o "$work/reader.kib" -f %M \
    "$demo" read --key peak-memory --wait 60 >"$work/reader.log" 2>&1 ||
    { cat "$work/writer.log" "$work/reader.log" >&2; exit 1; }
wait "$writer" || { cat "$work/writer.log" >&2; exit 1; }
writer=
printf '{"payload_kib": %d, "writer_kib": %d, "reader_kib": %d, "shmem_enabled": "%s"}\n' \
    $((blob_mib * 1024)) "$(tail -n 1 "$work/writer.kib")" "$(tail -n 1 "$work/reader.kib")" \
    "$shmem_enabled" >"$out"
