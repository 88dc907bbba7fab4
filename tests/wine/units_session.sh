#!/usr/bin/env bash
# Inside a hidraw testbed (tests/wine/units.sh): a Wine server of this testbed's
# own, so that Wine's device host sees the emulated units; then the command
# lines, one after the other.
# Usage: units_session.sh EXITS_FILE UNITS_LISTED COMMAND_LINE...
source "$(dirname "$0")/lib.sh"
exits_file=$1 listed=$2
shift 2

start_testbed_session "$listed"
: >"$exits_file"
# A launch that ends with 125 never started the program (a busy machine's Wine
# now and then fails CreateProcess); it is tried once more, since the program's
# own exit codes are 0 and 1.
for line in "$@"; do
  launch "$line" >/dev/null
  status=$?
  if [ $status -eq 125 ]; then launch "$line" >/dev/null; status=$?; fi
  echo $status >>"$exits_file"
done
