#!/usr/bin/env bash
# One measurement of pelvan-serve (bench/serve): starts the service on a free
# loopback port, runs serve_bench against it beside pelvan-output and the
# floor, and stops it. Runs inside the testbed (the service, pelvan-output and
# the floor under its preload) or in the VM suite's guest on a uhid unit.
# Usage: serve_session.sh SERVE BENCH OURS FLOOR NODE ROUNDS WARMUP CLIENTS REQUESTS OUT
set -euo pipefail
serve=$1 bench=$2 ours=$3 floor=$4 node=$5 rounds=$6 warmup=$7 clients=$8 requests=$9 out=${10}
log=$out.serve
"$serve" --listen 127.0.0.1:0 2>"$log" &
pid=$!
port=
for _ in $(seq 600); do
  port=$(sed -n 's/.*started, listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "pelvan-serve did not start: $(cat "$log")" >&2; exit 1; }
"$bench" "$rounds" "$warmup" "$clients" "$requests" "http://127.0.0.1:$port/v1/request" "$pid" \
  -- "$ours" 0x261,0x55,1,2,0,0 -- "$floor" "$node" >"$out"
kill -TERM "$pid"
wait "$pid"
