#!/usr/bin/env bash
# Inside the VM suite's guest (started by bench/vm.sh): one request of
# pelvan-output, the floor and the hidapi peer, side by side, on uhid units of
# the real kernel, with 1, 16 and 64 HID interfaces (the guest kernel's
# hidraw minors), the unit last in udev's order. Writes times.N (the runner's
# lines) and checks.N for each N.
# Set by boot.sh: BENCH_OURS, BENCH_FLOOR, BENCH_PEER,
# BENCH_RUNNER, BENCH_ROUNDS, BENCH_WARMUP, UHID_UNITS, and those of the VM
# suite's guest_lib.sh.
source "$BENCH_VM_LIB"
frame="00 55 AA 45 55 01 02 00 00"
uname -r >kernel
for n in 1 16 64; do
  start_uhid "$PWD/events.$n"
  # udev's order is by devpath, whose hid part names the ids: 046D sorts ahead of 10F7.
  for i in $(seq 1 $((n - 1))); do add_uhid "other$i" 046d:c52b; done
  add_uhid unit 10f7:0261
  uhid_events >/dev/null
  "$BENCH_RUNNER" "$BENCH_ROUNDS" "$BENCH_WARMUP" -- "$BENCH_OURS" 0x261,0x55,1,2,0,0 \
    -- "$BENCH_FLOOR" "${node[unit]}" -- "$BENCH_PEER" >"times.$n"
  events=$(uhid_events)
  runs=$((3 * (BENCH_ROUNDS + BENCH_WARMUP)))
  whole=$(grep -cx "unit output $frame" <<<"$events")
  others=$(grep -c '^other[0-9]* output' <<<"$events")
  echo "$runs $whole $others" >"checks.$n"
  # Every interface listed ahead of the unit is opened by our lookup: the unit is last.
  opened_first=$(grep -m 1 ' open$' <<<"$events" | cut -d' ' -f1)
  echo "first opened: $opened_first" >>"checks.$n"
  uhid quit >/dev/null
  wait "$UHID_PID" 2>/dev/null
done
