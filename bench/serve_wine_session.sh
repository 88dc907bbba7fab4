#!/usr/bin/env bash
# One measurement of pelvan-serve.exe under Wine (bench/serve-wine), inside
# the testbed, on its unit 0x261: a Wine session of the testbed's own (begun
# here, so that Wine's HID bus takes the emulated node, and held by
# `wineserver -p`, as tools/windows-service-probe/ runs the exe), then the
# exe and the Windows floor (bench/wine_floor.c) under it, each on a free
# port, and serve_bench's wine mode against both (and the service's
# /healthz); then the session ends.
# Writes serve_bench's lines to $BENCH_OUT.
# Set by the caller: WINEPREFIX BENCH_WINE_LOADER BENCH_WINE_SERVE BENCH_WINE_FLOOR
# BENCH_LIST_HID BENCH_BENCH BENCH_NODE (0x261's node) BENCH_ROUNDS BENCH_WARMUP BENCH_OUT.
set -euo pipefail
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$BENCH_OUT.d
rm -rf "$work" && mkdir -p "$work"
pids=()
stop() {
  # Ctrl+C for the exe, as from its console; the session's end takes the rest.
  for p in "${pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done
  wait || true
  wineserver -k >/dev/null 2>&1 || true
}
trap stop EXIT

wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
# The session's first program has no pipe for standard output: Wine's
# services inherit it and would hold it open.
timeout 60 "$BENCH_WINE_LOADER" "$BENCH_LIST_HID" --wait-for 1 'vid_10f7&pid_0261' 30 </dev/null \
  >"$work/list_hid.log" 2>&1 || { echo "Wine did not list the unit: $(cat "$work/list_hid.log")" >&2; exit 1; }

# Waits for a line "...127.0.0.1:PORT..." matching $2 in the log $1; prints PORT.
port_of() {
  local port
  for _ in $(seq 600); do
    port=$(sed -n "s/.*$2.*127\.0\.0\.1:\([0-9]*\).*/\1/p" "$1" | head -n 1)
    [ -n "$port" ] && { echo "$port"; return; }
    sleep 0.05
  done
  echo "nothing listens: $(cat "$1")" >&2
  return 1
}

# The emulation's preload belongs to the session's device host, not to the
# Windows programs.
env -u LD_PRELOAD "$BENCH_WINE_LOADER" "$BENCH_WINE_SERVE" --listen 127.0.0.1:0 </dev/null \
  >"$work/serve.out" 2>"$work/serve.log" &
pids+=($!)
env -u LD_PRELOAD "$BENCH_WINE_LOADER" "$BENCH_WINE_FLOOR" 0261 </dev/null >"$work/floor.out" 2>"$work/floor.log" &
pids+=($!)
service="http://127.0.0.1:$(port_of "$work/serve.log" "started, listening on")/v1/request"
floor_port=$(port_of "$work/floor.out" "listening on")

"$BENCH_BENCH" wine "$BENCH_ROUNDS" "$BENCH_WARMUP" "$service" "$floor_port" "$BENCH_NODE" "${service%/v1/request}/healthz" \
  >"$BENCH_OUT"
