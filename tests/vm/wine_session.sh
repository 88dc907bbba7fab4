#!/usr/bin/env bash
# The Windows programs under Wine on a real kernel (one boot): both bitnesses
# on the hidraw nodes of a uhid unit (0x261) and of a USB gadget unit (0x262),
# in one Wine server, on a throwaway overlay of the Wine suite's prefix.
#
# Set by boot.sh: WINE_PREFIX_DIR (the Wine suite's prefix, never changed),
# PROGRAM_X86, PROGRAM_X64, LIST_HID_EXE, UHID_UNITS, HIDG_RECORDER.
source "$(dirname "$0")/guest_lib.sh"
session_cases wine_units
# A Windows program starts in 5 to 11 s under TCG here; more on a small machine.
REQUEST_TIMEOUT=300

wine_units() {
  # The prefix as the guest's own: reads from the shared one, writes into this
  # guest's memory. Its writable layer lies on /run, a tmpfs: the guest's /tmp
  # is itself an overlay when the build tree lies under /tmp, and overlayfs
  # takes no overlay as an upper folder.
  local layer=/run/wine-prefix
  mkdir -p "$layer/prefix" "$layer/upper" "$layer/work"
  mount -t overlay overlay -o "lowerdir=$WINE_PREFIX_DIR,upperdir=$layer/upper,workdir=$layer/work" "$layer/prefix" \
    || give_up "cannot lay an overlay over $WINE_PREFIX_DIR"
  export WINEPREFIX=$layer/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

  # The units are there before Wine starts: with no udevd, Wine's HID bus sees
  # what the kernel lists when it starts, and no plugging later.
  gadget_bus 1
  start_uhid "$PWD/wine_units.events"
  add_uhid u261 10f7:0261
  add_gadget g262 10f7:0262 0 "$PWD/wine_units.g262"

  wineserver -p
  local start=$SECONDS
  if ! timeout 300 /usr/lib/wine/wine64 "$LIST_HID_EXE" --wait-for 2 vid_10f7 240 >list_hid.out 2>&1; then
    fail "Wine did not list both units"; cat list_hid.out
    wineserver -k; finish
  fi
  echo "Wine listed both units after $((SECONDS - start)) s:"; cat list_hid.out
  uhid_events >/dev/null
  gadget_reports g262 >/dev/null

  # request | uhid unit 0x261 receives (9 bytes) | on the gadget unit's bus (8 bytes)
  local table="0x261|u261 00 55 AA 47 00 00 00 00 00|
0x261,0x55,1,2,0,0|u261 00 55 AA 45 55 01 02 00 00|
0x262||55 AA 47 00 00 00 00 00
0x262,0x55,1,2,0,0||55 AA 45 55 01 02 00 00"
  local arch loader program args want_uhid want_gadget
  for arch in x86 x64; do
    if [ "$arch" == x86 ]; then loader=/usr/lib/wine/wine; program=$PROGRAM_X86; else loader=/usr/lib/wine/wine64; program=$PROGRAM_X64; fi
    while IFS='|' read -r args want_uhid want_gadget; do
      request "$loader" "$program" "$args"
      check "$arch $args: exit code" 1 "$status"
      check "$arch $args: the uhid unit received" "$want_uhid" "$(uhid_outputs)"
      check "$arch $args: on the gadget unit's bus" "$want_gadget" "$(gadget_reports g262)"
    done <<<"$table"
  done
  wineserver -k
  remove_gadget g262
  finish
}

run_cases
