#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the example host of the component Nats against a nats-server of its own: on loopback, on a
# free port, with JetStream and its store in WORKDIR, stopped however the run ends.
#
# usage: NatsExample.sh NATS_SERVER EXAMPLE WORKDIR
set -euo pipefail

server=$1 example=$2 work=$3
rm -rf "$work"
mkdir -p "$work"

"$server" -a 127.0.0.1 -p -1 -js -sd "$work/store" --ports_file_dir "$work" \
    >"$work/server.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

# The server names its client port in nats-server_<pid>.ports once it listens.
url=""
for _ in $(seq 200); do
    url=$(grep -o 'nats://[^"]*' "$work/nats-server_$pid.ports" 2>/dev/null | head -n 1) || true
    [ -n "$url" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$url" ]; then
    echo "nats-server did not start within 10 s; its log:" >&2
    cat "$work/server.log" >&2
    exit 1
fi
timeout 60 "$example" "$url"
