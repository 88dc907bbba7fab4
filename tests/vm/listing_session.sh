#!/usr/bin/env bash
# The backend's listing (sysfs, in udev's order) held against libudev's on a
# real kernel (one boot): QEMU's own USB HID devices behind xHCI and UHCI
# controllers and hubs, uhid units on several bus types, churn with hidraw
# numbers reused out of order, gadgets on four dummy_hcd controllers. Each
# check runs hidraw_list_oracle, which fails naming the first two paths that
# differ. Each case leaves CASE.log and CASE.status in the results share.
#
# Set by boot.sh: HIDRAW_LIST_ORACLE, PELVAN_LIST (the build tree's),
# UHID_UNITS, HIDG_RECORDER; the QEMU devices come from tests/vm/CMakeLists.txt.
source "$(dirname "$0")/guest_lib.sh"
session_cases qemu_usb uhid_buses churn gadgets

# same_listing WHAT: libudev and the backend list the same nodes in the same
# order with the same paths; the listing (devpath, interface path) in $listing.
same_listing() {
  local out status
  out=$(timeout 120 "$HIDRAW_LIST_ORACLE" --print 2>&1); status=$?
  listing=$(grep -v '^same: ' <<<"$out")
  if [ $status -eq 0 ]; then check "$1: the same listing as libudev's" same same; echo "  ${out##*$'\n'}"
  else check "$1: the same listing as libudev's" same "$out"; fi
}
# usb_devices: the usb device of each node of $listing ("1-3.4.1"), in order.
usb_devices() { sed -n 's|.*/\([^/]*\):1\.[0-9]*/[^/]*/hidraw/.*|\1|p' <<<"$listing" | paste -sd' '; }
# wait_for_nodes COUNT: until /sys/class/hidraw holds COUNT entries (30 s at most).
wait_for_nodes() {
  for _ in $(seq 300); do [ "$(ls /sys/class/hidraw | wc -l)" -ge "$1" ] && return 0; sleep 0.1; done
  echo "only $(ls /sys/class/hidraw | wc -l) hidraw nodes of $1"
}

# QEMU's usb-kbd, usb-mouse and usb-tablet on both controllers, some behind
# hubs: real usbhid nodes. Ports 1-10 to 1-12 sort ahead of 1-2.
qemu_usb() {
  modules -a xhci_pci uhci_hcd usbhid hid_generic || give_up "cannot load the USB modules"
  wait_for_nodes 11
  same_listing "QEMU's USB HID devices"
  check "the nodes of both controllers, in udev's order" \
    "1-1 1-10 1-11 1-12 1-2 1-3.1 1-3.2 1-3.4.1 3-1.1 3-1.2 3-2" "$(usb_devices)"
  finish
}

# uhid units on the USB, Bluetooth, virtual and I2C buses, random ids (some
# wider than 16 bits, as uhid allows), plugged in in random order.
uhid_buses() {
  start_uhid "$PWD/uhid_buses.events"
  local i names=() bus vendor product
  for i in $(seq 0 19); do
    bus=$(printf '%s\n' 3 5 6 18 | shuf -n 1)
    vendor=$(printf '%x' $((RANDOM % 0x10000))) product=$(printf '%x' $((RANDOM % 0x10000)))
    [ $((i % 7)) -eq 3 ] && vendor=1$vendor
    [ $((i % 5)) -eq 0 ] && vendor=10f7
    add_uhid "u$i" "$vendor:$product" "$bus"
    names+=("u$i")
  done
  same_listing "20 uhid units on 4 buses"
  for i in $(printf '%s\n' "${names[@]}" | shuf -n 10); do uhid remove "$i" >/dev/null; done
  for i in $(seq 20 25); do add_uhid "u$i" "$(printf '%x:%x' $((RANDOM % 0x10000)) $((RANDOM % 0x10000)))" 5; done
  same_listing "10 of them unplugged, 6 more plugged in (freed hidraw numbers reused)"
  finish
}

# Units come and go at random, 40 names, so hidraw numbers are reused out of
# order; the listings compared every 50 steps. Meanwhile pelvan-list runs
# over and over, so nodes vanish under the lister between readdir and readlink.
churn() {
  start_uhid "$PWD/churn.events"
  declare -A present=()
  (while [ ! -e churn.stop ]; do timeout 60 "$PELVAN_LIST" >/dev/null 2>&1; echo $?; done) >churn.lister &
  local lister=$! step name vendor changes=0
  for step in $(seq 1 400); do
    name=c$((RANDOM % 40))
    if [ -n "${present[$name]:-}" ]; then
      uhid remove "$name" >/dev/null; unset "present[$name]"
    else
      vendor=$([ $((RANDOM % 4)) -eq 0 ] && echo 10f7 || echo 046d)
      add_uhid "$name" "$vendor:$(printf '%04x' $((0x260 + RANDOM % 16)))" "$(printf '%s\n' 3 5 6 | shuf -n 1)"
      present[$name]=1
    fi
    changes=$((changes + 1))
    [ $((step % 50)) -eq 0 ] && same_listing "after $changes creations and removals, ${#present[@]} units present"
  done
  touch churn.stop; wait "$lister"
  check "pelvan-list during the churn: every run ended with 0 or 1 ($(wc -l <churn.lister) runs)" "" \
    "$(grep -vx '[01]' churn.lister | sort | uniq -c)"
  same_listing "after the churn"
  finish
}

# HID gadgets on four of twelve dummy_hcd controllers (usb_f_hid has four
# minors): dummy_hcd.10 and .11 sort ahead of dummy_hcd.2.
gadgets() {
  gadget_bus 12
  local c
  for c in 11 2 0 10; do add_gadget "g$c" "10f7:$(printf '%04x' $((0x261 + c)))" "$c" "$PWD/gadget.g$c"; done
  same_listing "gadgets on dummy_hcd.0, .2, .10, .11"
  check "the gadgets in udev's order" "dummy_hcd.0 dummy_hcd.10 dummy_hcd.11 dummy_hcd.2" \
    "$(grep -o 'dummy_hcd\.[0-9]*' <<<"$listing" | paste -sd' ')"
  for c in 11 2 0 10; do remove_gadget "g$c"; done
  finish
}

run_cases
