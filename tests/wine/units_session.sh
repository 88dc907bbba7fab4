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
for line in "$@"; do
  launch "$line" >/dev/null
  echo $? >>"$exits_file"
done
