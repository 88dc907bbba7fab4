# Shared by the guest's sessions: the cases (each with the checks of
# tests/lib/checks.sh), the uhid units
# (uhid_units, driven as a coprocess), the USB gadget units on dummy_hcd
# (configfs, read back by hidg_recorder), and running one request.
#
# Set by boot.sh from tests/vm/CMakeLists.txt: KERNEL_MODULES, KERNEL_VERSION,
# UHID_UNITS, HIDG_RECORDER, and what each session names.
set -uo pipefail
export LC_ALL=C
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

modules() { modprobe -d "$KERNEL_MODULES" -S "$KERNEL_VERSION" "$@"; }

# session_cases CASE...: the session's cases, in order, each a function of
# that name. With VM_PRINT_CASES=1 the session prints them and ends there
# (tests/vm/CMakeLists.txt gives each a test of its own).
session_cases() {
  session_cases=("$@")
  if [ -n "${VM_PRINT_CASES:-}" ]; then echo "${session_cases[*]}"; exit 0; fi
}
# run_cases: runs each case in a subshell, its report in CASE.log and its
# result (0 passed) in CASE.status, beside the session's log; VM_CASES picks
# some of them (while working on one).
run_cases() {
  local name start
  for name in ${VM_CASES:-${session_cases[*]}}; do
    start=$SECONDS
    ( "$name" ) >"$name.log" 2>&1
    echo $? >"$name.status"
    echo "case $name: status $(cat "$name.status"), $((SECONDS - start)) s"
  done
}

# --- uhid units -------------------------------------------------------------
# start_uhid RECORDS: one uhid_units for the case; units are named, and each
# event a unit sees is a line "NAME EVENT [BYTES]" in RECORDS.
start_uhid() {
  uhid_records=$1
  : >"$uhid_records"
  coproc UHID { "$UHID_UNITS" "$uhid_records" 2>"$uhid_records.stderr"; }
}
# uhid COMMAND...: one command, prints its answer.
uhid() {
  local answer=""
  echo "$*" >&"${UHID[1]}"
  read -r -t 30 answer <&"${UHID[0]}" || answer="no answer to: $*"
  echo "$answer"
}
# add_uhid NAME VID:PID [BUS]: plugs the unit in (on bus 3, USB, unless BUS
# is given, in hex); its node in ${node[NAME]}.
declare -A node
add_uhid() {
  local answer
  answer=$(uhid add "$1" "$2" ${3:-})
  [[ "$answer" == "added $1 /dev/hidraw"* ]] || give_up "cannot add uhid unit $1: $answer"
  node[$1]=${answer##* }
}
# uhid_events: every event since the last call, once uhid_units has taken in
# all that the kernel queued. Not in a pipeline: a coprocess's descriptors
# reach command substitutions but no other subshell.
uhid_events() {
  local answer
  answer=$(uhid sync)
  [ "$answer" == synced ] || { echo "uhid_units did not answer: $answer"; return; }
  cat "$uhid_records"
  : >"$uhid_records"
}
# outputs: the output reports among the events on standard input, as "NAME
# BYTES" (and the complaint when there were no events to be had).
outputs() { awk '$2 == "output" { $2 = ""; sub(/  /, " "); print } /^uhid_units did not answer/'; }
uhid_outputs() { outputs <<<"$(uhid_events)"; }

# --- USB gadget units on dummy_hcd --------------------------------------------
gadget_ready=""
# gadget_bus CONTROLLERS: loads dummy_hcd with that many controllers and the HID gadget function.
gadget_bus() {
  [ -n "$gadget_ready" ] && return 0
  modules -a libcomposite usb_f_hid && modules dummy_hcd "num=$1" || give_up "cannot load the gadget modules"
  mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config
  gadget_ready=1
}
declare -A hidg
# add_gadget NAME VID:PID CONTROLLER RECORDS: a HID gadget with an 8-byte output
# report on dummy_udc.CONTROLLER; its hidraw node (host side) in ${node[NAME]},
# the reports that reach it, one line each, in RECORDS.
add_gadget() {
  local name=$1 vid=${2%%:*} pid=${2##*:} controller=$3 records=$4
  local g=/sys/kernel/config/usb_gadget/$name
  mkdir "$g" && echo "0x$vid" >"$g/idVendor" && echo "0x$pid" >"$g/idProduct" || give_up "cannot make gadget $name"
  local f=$g/functions/hid.$name
  mkdir "$f"
  echo 0 >"$f/protocol"; echo 0 >"$f/subclass"; echo 8 >"$f/report_length"
  printf '\x06\x00\xff\x09\x01\xa1\x01\x15\x00\x26\xff\x00\x75\x08\x95\x08\x09\x01\x81\x02\x95\x08\x09\x01\x91\x02\xc0' >"$f/report_desc"
  mkdir "$g/configs/c.1"
  ln -s "$f" "$g/configs/c.1/"
  echo "dummy_udc.$controller" >"$g/UDC"
  local found=""
  for _ in $(seq 400); do
    found=$(ls -d /sys/devices/platform/dummy_hcd."$controller"/usb*/*/*/0003:*/hidraw/hidraw* 2>/dev/null | head -n 1)
    [ -n "$found" ] && [ -e "/dev/${found##*/}" ] && break
    found=""; sleep 0.05
  done
  [ -n "$found" ] || give_up "gadget $name was not bound"
  node[$name]=/dev/${found##*/}
  local dev; dev=$(cat "$f/dev")
  hidg[$name]=/dev/hidg${dev##*:}
  : >"$records"
  "$HIDG_RECORDER" "${hidg[$name]}" "$records" &
  hidg_pid[$name]=$!
  gadget_records[$name]=$records
}
declare -A hidg_pid gadget_records
# A report of its own, written through the host side and waited for on the
# gadget side: every report written before it has then been recorded.
marker='FE FE FE FE FE FE FE FE'
# gadget_reports NAME: the reports that reached the unit since the last call.
gadget_reports() {
  local name=$1 records=${gadget_records[$1]}
  printf '\x00\xfe\xfe\xfe\xfe\xfe\xfe\xfe\xfe' >"$records.marker"
  dd if="$records.marker" of="${node[$name]}" bs=9 count=1 status=none || echo "cannot write the marker to $name"
  for _ in $(seq 600); do grep -qx "$marker" "$records" && break; sleep 0.05; done
  grep -vx "$marker" "$records"
  : >"$records"
}
# remove_gadget NAME: unplugs it and takes it apart.
remove_gadget() {
  local name=$1 g=/sys/kernel/config/usb_gadget/$1
  kill "${hidg_pid[$name]}" 2>/dev/null; wait "${hidg_pid[$name]}" 2>/dev/null
  echo "" >"$g/UDC"
  rm "$g/configs/c.1/hid.$name"
  rmdir "$g/configs/c.1" "$g/functions/hid.$name" "$g"
}

# --- requests -----------------------------------------------------------------
# request PROGRAM ARG...: one run, bounded (REQUEST_TIMEOUT seconds); its exit status in $status.
request() {
  timeout "${REQUEST_TIMEOUT:-60}" "$@" >/dev/null 2>&1
  status=$?
}
