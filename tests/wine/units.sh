#!/usr/bin/env bash
# End to end with emulated units: Wine (its server, its HID bus and the
# program) runs inside a hidraw testbed, which records every report that
# reaches a unit. One testbed per case; each starts a Wine server of its own.
source "$(dirname "$0")/lib.sh"
start_display
trap stop_all EXIT

export PROGRAM_AT='C:\pelvan\pelvan-output.exe'
install_program_at "$PROGRAM_AT"
work="$WINE_SUITE_DIR/units.$WINE_ARCH"
mkdir -p "$work"

# in_testbed NAME UNITS_LISTED [TESTBED_OPTION...] -- COMMAND_LINE... : runs
# the command lines one after the other in one testbed, once Wine lists
# UNITS_LISTED units; leaves the exit codes in $work/NAME.exits, the records in
# $work/NAME.records and the events in $work/NAME.events.
in_testbed() {
  local name=$1 listed=$2 options=()
  shift 2
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  rm -f "$work/$name".*
  "$HIDRAW_TESTBED" "${options[@]}" --timeout 120 --records "$work/$name.records" --events "$work/$name.events" -- \
    bash "$(dirname "$0")/units_session.sh" "$work/$name.exits" "$listed" "$@" >"$work/$name.log" 2>&1
  local status=$?
  [ $status -eq 0 ] || { fail "$name: the testbed ended with status $status"; cat "$work/$name.log"; }
}

records() { cat "$work/$1.records" 2>/dev/null; }
exits() { tr '\n' ' ' <"$work/$1.exits" 2>/dev/null; }

in_testbed one_unit 1 --hid 10f7:0261 -- 'C:\pelvan\pelvan-output.exe 0x261' \
  '"C:\pelvan\pelvan-output.exe" 0x261,0x55,1,2,0,0'
check "reset and output: the frames reach the unit" \
  "0 00 55 AA 47 00 00 00 00 00
0 00 55 AA 45 55 01 02 00 00" "$(records one_unit)"
check "reset and output: exit codes" "1 1 " "$(exits one_unit)"

in_testbed failed_writes 1 --hid 10f7:0261 --fail-write 1:EIO --fail-write 3:EIO -- \
  'C:\pelvan\pelvan-output.exe 0x261,0x55,1,2,0,0' 'C:\pelvan\pelvan-output.exe 0x261'
check "a failed output is sent once more, a failed reset is not" \
  "write 0 EIO 00 55 AA 45 55 01 02 00 00
write 0 ok 00 55 AA 45 55 01 02 00 00
write 0 EIO 00 55 AA 47 00 00 00 00 00" "$(grep '^write' "$work/failed_writes.events" | cut -d' ' -f1,2,4-)"
check "failed writes: exit codes" "1 1 " "$(exits failed_writes)"

in_testbed two_units 2 --hid 10f7:0261 --hid 10f7:0261 -- 'C:\pelvan\pelvan-output.exe 0x261'
check "of two matching units the first listed gets the frame" "0 00 55 AA 47 00 00 00 00 00" "$(records two_units)"

in_testbed no_unit 1 --hid 046d:c077 --hid 10f7:0262 -- 'C:\pelvan\pelvan-output.exe 0x261' \
  'C:\pelvan\pelvan-output.exe 0x261,0x55,1,2,0,0'
check "no unit of that address: nothing is written" "" "$(records no_unit)"
check "no unit of that address: exit codes" "1 1 " "$(exits no_unit)"

finish
