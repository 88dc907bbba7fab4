#!/usr/bin/env bash
# One measurement of pelvan-serve.exe under Wine (bench/serve-wine), inside
# the testbed, on its unit 0x261: the exe started the way the serve suite
# starts it under Wine (tools/windows-service-probe/serve_exe_under_wine.sh:
# a Wine session of the testbed's own, held by `wineserver -p`, so that
# Wine's HID bus takes the emulated node), the Windows floor
# (bench/wine_floor.c) in the same session, each on a free port, and
# serve_bench's wine mode against both (and the service's /healthz); then
# the session ends. Writes serve_bench's lines to $BENCH_OUT; with
# BENCH_WINE_TRACE=1 the exe's system calls meanwhile to $BENCH_OUT.trace
# (perf trace).
# Set by the caller: WINEPREFIX BENCH_WINE_LOADER BENCH_WINE_SERVE BENCH_WINE_FLOOR
# BENCH_LIST_HID BENCH_BENCH BENCH_NODE (0x261's node) BENCH_ROUNDS BENCH_WARMUP BENCH_OUT.
set -euo pipefail
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
under_wine=$(dirname "$(realpath "$0")")/../tools/windows-service-probe/serve_exe_under_wine.sh
work=$BENCH_OUT.d
rm -rf "$work" && mkdir -p "$work"
pids=()
stop() {
  # SIGTERM: the exe's starter makes it Ctrl+C, as from its console (a
  # program started in the background here ignores SIGINT); the session's end
  # takes the rest.
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait || true
  wineserver -k >/dev/null 2>&1 || true
}
trap stop EXIT

source "$(dirname "${BASH_SOURCE[0]}")/port_of.sh"

WINE_SERVE_LOADER=$BENCH_WINE_LOADER WINE_SERVE_EXE=$BENCH_WINE_SERVE WINE_SERVE_LIST_HID=$BENCH_LIST_HID \
  WINE_SERVE_WORK=$work bash "$under_wine" --listen 127.0.0.1:0 2>"$work/serve.log" &
pids+=($!)
service="http://127.0.0.1:$(port_of "$work/serve.log" "started, listening on")/v1/request"
tracer=""
if [ "${BENCH_WINE_TRACE:-}" == 1 ]; then
  # The exe's system calls, all its threads (the starter's child that runs
  # it). perf follows only the threads there when it attaches: one request
  # first starts the unit's worker (its frame is counted by the caller).
  curl -s -o /dev/null --max-time 30 -d 0x261,0x55,1,2,0,0 "$service"
  exe=""
  for child in $(pgrep -P "${pids[0]}"); do
    if [[ $(cat "/proc/$child/comm") == pelvan-serve* ]]; then exe=$child; fi
  done
  [ -n "$exe" ] || { echo "no pelvan-serve.exe process to trace" >&2; exit 1; }
  env -u LD_PRELOAD perf trace -T -o "$BENCH_OUT.trace" -p "$exe" 2>"$work/perf.log" &
  tracer=$!
  sleep 1
fi
# The emulation's preload belongs to the session's device host, not to the
# Windows programs.
env -u LD_PRELOAD "$BENCH_WINE_LOADER" "$BENCH_WINE_FLOOR" 0261 </dev/null >"$work/floor.out" 2>"$work/floor.log" &
pids+=($!)
floor_port=$(port_of "$work/floor.out" "listening on")

"$BENCH_BENCH" wine "$BENCH_ROUNDS" "$BENCH_WARMUP" "$service" "$floor_port" "$BENCH_NODE" "${service%/v1/request}/healthz" \
  >"$BENCH_OUT"
if [ -n "$tracer" ]; then kill -INT "$tracer" && wait "$tracer" || true; fi
