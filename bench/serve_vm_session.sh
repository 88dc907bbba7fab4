#!/usr/bin/env bash
# Inside the VM suite's guest (started by bench/serve --vm): bench/serve's
# measurement on 16 uhid units of the real kernel, no preload. Writes times
# (serve_bench's and mqtt_burst's lines), events (what the units received)
# and kernel.
# Set by boot.sh: BENCH_VM_LIB, BENCH_SESSION, BENCH_UNITS (the product ids'
# last three digits), UHID_UNITS, and the BENCH_... settings of serve_session.sh.
source "$BENCH_VM_LIB"
uname -r >kernel
ip link set lo up
start_uhid "$PWD/events.all"
for u in $BENCH_UNITS; do add_uhid "u$u" "10f7:0$u"; done
uhid_events >/dev/null
BENCH_NODE=${node[u261]} BENCH_OUT=$PWD/times bash "$BENCH_SESSION"
uhid_events >events
# The kernel keeps 32 output events a uhid device and drops the next ones
# while the reader is behind, with a warning the quiet console leaves out.
dmesg | grep -i "output queue" >dropped || true
uhid quit >/dev/null
