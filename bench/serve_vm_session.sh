#!/usr/bin/env bash
# Inside the VM suite's guest (started by bench/serve --vm): bench/serve's
# measurement on a uhid unit of the real kernel, no preload. Writes times
# (serve_bench's lines), events (what the unit received) and kernel.
# Set by boot.sh: BENCH_VM_LIB, BENCH_SESSION, BENCH_SERVE, BENCH_BENCH,
# BENCH_OURS, BENCH_FLOOR, BENCH_ROUNDS, BENCH_WARMUP, BENCH_CLIENTS,
# BENCH_REQUESTS, UHID_UNITS.
source "$BENCH_VM_LIB"
uname -r >kernel
ip link set lo up
start_uhid "$PWD/events.all"
add_uhid unit 10f7:0261
uhid_events >/dev/null
bash "$BENCH_SESSION" "$BENCH_SERVE" "$BENCH_BENCH" "$BENCH_OURS" "$BENCH_FLOOR" "${node[unit]}" "$BENCH_ROUNDS" \
  "$BENCH_WARMUP" "$BENCH_CLIENTS" "$BENCH_REQUESTS" "$PWD/times"
uhid_events >events
uhid quit >/dev/null
