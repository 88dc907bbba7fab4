#!/usr/bin/env bash
# pelvan-list against emulated units (umockdev, through the hidraw_testbed
# tool): what it lists and in which order, why a unit does not open, its exit
# code, and that it never writes to a unit.
# Usage: pelvan_list_test.sh HIDRAW_TESTBED PELVAN_LIST PELVAN_OUTPUT SCRATCH_DIR
set -euo pipefail
export LC_ALL=C
testbed=$1 lister=$2 program=$3 scratch=$4
rm -rf "$scratch" && mkdir -p "$scratch"
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
failures=0

# The build tree may lie where user 65534 cannot reach: run a copy of the lister.
copy_dir=$(mktemp -d /tmp/pelvan-list-test.XXXXXX)
trap 'rm -rf "$copy_dir"' EXIT
chmod 755 "$copy_dir" && install -m 755 "$lister" "$copy_dir/pelvan-list"
lister=$copy_dir/pelvan-list

denied() {
  echo "unit $1  /dev/hidraw$2#vid_10f7&pid_0$3  does not open: permission denied: this user may not write to" \
       "/dev/hidraw$2. Install the udev rule 70-pelvan-output.rules, then plug the unit in again (see man pelvan-list)"
}
none_attached="No warning-light unit (USB vendor id 10f7) is attached."

# expect NAME STATUS OUTPUT [TESTBED OPTION...] -- [COMMAND PREFIX...]
# Runs pelvan-list in a testbed and compares its exit code, its whole output,
# and the writes that reached the units (there must be none).
expect() {
  local name=$1 want_status=$2 want_output=$3; shift 3
  local options=() status=0
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  "$testbed" "${options[@]}" --records "$scratch/$name.writes" -- "$@" "$lister" >"$scratch/$name.out" 2>&1 || status=$?
  local output; output=$(cat "$scratch/$name.out")
  if [ "$status" != "$want_status" ] || [ "$output" != "$want_output" ] || [ -s "$scratch/$name.writes" ]; then
    echo "FAIL $name: exit $status (want $want_status)" >&2
    diff <(echo "$want_output") <(echo "$output") >&2 || true
    [ ! -s "$scratch/$name.writes" ] || { echo "writes reached the units:" >&2; cat "$scratch/$name.writes" >&2; }
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect nothing_attached 1 "$none_attached" --
expect other_vendors_only 1 "$none_attached" --hid 046d:c52b --hid 10f8:0261 --
one_reachable="unit 0x261  /dev/hidraw0#vid_10f7&pid_0261  opens for writing
Units that open for writing: 1 of 1."
expect one_reachable 0 "$one_reachable" --hid 10f7:0261 --
# The man page shows this very output as its example.
man_example=$(sed -n '/^\$ pelvan-list$/,/^\.fi$/p' "$(dirname "$0")/../../packaging/pelvan-list.1" | sed '1d;$d')
if [ "$man_example" = "$one_reachable" ]; then echo "ok   man_page_example"; else
  echo "FAIL man_page_example: $man_example" >&2; failures=$((failures + 1)); fi

# Root ignores modes: the node that keeps others out is tried by nobody.
if [ "$(id -u)" != 0 ]; then
  echo "skip not_readable_by_user, one_reachable_one_not: they need root to become user 65534"
else
expect not_readable_by_user 1 "$(denied 0x261 0 261)
Units that open for writing: 0 of 1." --hid 10f7:0261 --mode 0600 --shared -- "${nobody[@]}"
expect one_reachable_one_not 0 "unit 0x261  /dev/hidraw0#vid_10f7&pid_0261  opens for writing
$(denied 0x262 2 262)
Units that open for writing: 1 of 2." \
  --hid 10f7:0261 --mode 0666 --hid 046d:c52b --mode 0666 --hid 10f7:0262 --mode 0600 --shared -- "${nobody[@]}"
fi
expect node_missing 1 "unit 0x261  /dev/hidraw0#vid_10f7&pid_0261  does not open: no such device node: /dev/hidraw0 is missing (unplugged just now, or /dev not run by udev)
Units that open for writing: 0 of 1." --hid 10f7:0261 --node dangling --

# The listing follows the search order of pelvan-output (libudev's, by syspath:
# port 1-10 before 1-2), marks the unit that it never reaches and the one it
# cannot address.
expect search_order 0 "unit 0x261  /dev/hidraw1#vid_10f7&pid_0261  opens for writing
unit 0x261  /dev/hidraw0#vid_10f7&pid_0261  opens for writing; pelvan-output uses the unit with this address listed above
unit ?      /dev/hidraw2#vid_10f7&pid_1234  opens for writing; its product id is not of the form 0x02XY, so pelvan-output cannot address it
Units that open for writing: 3 of 3." --hid 10f7:0261@1-2 --hid 10f7:0261@1-10 --hid 10f7:1234@1-3 --

# ...and pelvan-output, in the same testbed, does take the unit listed first.
status=0
"$testbed" --hid 10f7:0261@1-2 --hid 10f7:0261@1-10 --records "$scratch/order.writes" -- \
  sh -c '"$1" >/dev/null && "$2" 0x261; exit 0' sh "$lister" "$program" >"$scratch/order.out" 2>&1 || status=$?
if [ "$(cat "$scratch/order.writes")" = "1 00 55 AA 47 00 00 00 00 00" ]; then
  echo "ok   pelvan_output_takes_the_first_listed"
else
  echo "FAIL pelvan_output_takes_the_first_listed: writes $(cat "$scratch/order.writes") $(cat "$scratch/order.out")" >&2
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
