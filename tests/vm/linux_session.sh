#!/usr/bin/env bash
# The Linux programs on a real kernel (one boot): uhid units, USB gadget units
# on dummy_hcd, pelvan-list, real udev with the shipped rule, and pelvan-serve
# on both kinds of unit (over the guest's loopback). Each case
# leaves CASE.log and CASE.status in the results share; tests/vm/CMakeLists.txt
# gives every case a test of its own.
#
# Set by boot.sh: PELVAN_OUTPUT, PELVAN_LIST, PELVAN_SERVE (the build tree's),
# PELVAN_DEB (the package, installed here into a tmpfs), UHID_UNITS, HIDG_RECORDER.
source "$(dirname "$0")/guest_lib.sh"
session_cases uhid_requests uhid_lookup uhid_unplug gadget pelvan_list udev serve_uhid serve_gadget serve_replug \
  serve_signal_replug serve_socket_activation serve_systemd

reset='00 55 AA 47 00 00 00 00 00'
output='00 55 AA 45 55 01 02 00 00'
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# The package, unpacked into the guest's /tmp: the programs as installed.
deb_root=/tmp/deb
dpkg -x "$PELVAN_DEB" "$deb_root" || { echo "cannot unpack $PELVAN_DEB"; exit 1; }
# Copies that user 65534 can reach wherever the build tree lies.
install -D -m 755 "$PELVAN_OUTPUT" /tmp/build/pelvan-output
install -D -m 755 "$PELVAN_LIST" /tmp/build/pelvan-list
# pelvan-serve where the session is given it (a guest whose userland has
# its libraries and its clients' tools).
[ -z "${PELVAN_SERVE:-}" ] || install -D -m 755 "$PELVAN_SERVE" /tmp/build/pelvan-serve
# pelvan-serve's clients reach it over loopback.
ip link set lo up

# Every request of the table, with each program: exit code and what each unit received.
uhid_requests() {
  start_uhid "$PWD/uhid_requests.events"
  add_uhid u261 10f7:0261
  add_uhid u262 10f7:0262
  add_uhid u289 10f7:0289
  local table="0x261|1|u261 $reset
0x261,0x55,1,2,0,0|1|u261 $output
/0X289|1|u289 $reset
0x289,0x1ff,-1,100,0x100,fffffffff|1|u289 00 55 AA 45 FF FF 00 00 FF
0x262,1,2|1|u262 00 55 AA 45 01 02 00 00 00
0x26a|0|
0x26a,1,2|1|
0x290|0|
0x361,0x55,1,2,0,0|1|"
  local program args want_status want events
  for program in /tmp/build/pelvan-output "$deb_root/usr/bin/pelvan-output"; do
    uhid_events >/dev/null
    while IFS='|' read -r args want_status want; do
      request "$program" "$args"
      events=$(uhid_events)
      check "$program $args: exit code" "$want_status" "$status"
      check "$program $args: bytes received" "$want" "$(outputs <<<"$events")"
      if [ "$args" == 0x361,0x55,1,2,0,0 ]; then
        check "$program $args: the lookup opened unit 0x261 (same slot) and sent it nothing" \
          "u261 open" "$(grep -m 1 -x 'u261 open' <<<"$events")"
      fi
    done <<<"$table"
  done
  finish
}

# Search order and nodes that do not open.
uhid_lookup() {
  start_uhid "$PWD/uhid_lookup.events"
  # udev's order is by syspath, whose hid part names the ids: 046D sorts ahead of 10F7,
  # and of two units alike the one plugged in first comes first.
  add_uhid other 046d:c52b
  add_uhid first 10f7:0261
  add_uhid second 10f7:0261
  uhid_events >/dev/null
  request /tmp/build/pelvan-output 0x261
  local events; events=$(uhid_events)
  check "two units, another vendor's device ahead: exit code" 1 "$status"
  check "two units, another vendor's device ahead: only the first unit gets the frame" "first $reset" "$(outputs <<<"$events")"
  # (Each unit's events come in order; across units the order is the helper's, not the kernel's.)
  check "the device ahead is opened and closed again" "open|close" "$(sed -n 's/^other //p' <<<"$events" | paste -sd'|')"
  check "the unit is opened, written, closed at exit" "open|output $reset|close" \
    "$(sed -n 's/^first //p' <<<"$events" | paste -sd'|')"
  check "the second unit is never opened" "" "$(grep '^second' <<<"$events")"

  # The user may not open the first unit's node (0600 root, as the kernel makes it) but the second's.
  chmod 0600 "${node[first]}" "${node[other]}"
  chmod 0666 "${node[second]}"
  request "${nobody[@]}" /tmp/build/pelvan-output 0x261,0x55,1,2,0,0
  check "a node the user may not open, a second unit after it: exit code" 1 "$status"
  check "a node the user may not open, a second unit after it: the second gets the frame" \
    "second $output" "$(uhid_outputs)"
  chmod 0600 "${node[second]}"
  for args in 0x261 0x261,0x55,1,2,0,0; do
    request "${nobody[@]}" /tmp/build/pelvan-output "$args"
    check "no node the user may open, $args: exit code" 1 "$status"
    check "no node the user may open, $args: nothing received" "" "$(uhid_outputs)"
  done
  finish
}

# The unit is unplugged while the program runs, at moments spread over its run:
# before its lookup, during it, between its open and its write, after it.
uhid_unplug() {
  start_uhid "$PWD/uhid_unplug.events"
  local run=0 trigger delay args frame events got whole=0 none=0
  for trigger in start open; do
    for step in $(seq 0 23); do
      run=$((run + 1))
      if [ "$trigger" == start ]; then delay=$((step * 20000)); else delay=$((step * 150)); fi
      if [ $((step % 2)) -eq 0 ]; then args=0x261; frame=$reset; else args=0x261,0x55,1,2,0,0; frame=$output; fi
      add_uhid unit 10f7:0261
      uhid_events >/dev/null
      uhid arm unit "$trigger" "$delay" >/dev/null
      request /tmp/build/pelvan-output "$args"
      uhid remove unit >/dev/null
      events=$(uhid_events)
      got=$(outputs <<<"$events")
      [ "$status" == 1 ] || fail "run $run (unplugged ${delay} us after $trigger, $args): exit code $status"
      echo "run $run: unplugged ${delay} us after $trigger, $args: exit code $status, received [${got#unit }]"
      case "$got" in
        "") none=$((none + 1)) ;;
        "unit $frame") whole=$((whole + 1)) ;;
        *) fail "run $run (unplugged ${delay} us after $trigger, $args): received [$got]" ;;
      esac
    done
  done
  echo "$run runs: the whole frame arrived in $whole, nothing in $none"
  check "every run ended with exit code 1 and at most one whole frame" "$run" "$((whole + none))"
  finish
}

# The 8 bytes that cross the bus (usbhid sends the report without its id 0),
# on two units on two controllers, and 32 copies of the program at once.
gadget() {
  gadget_bus 2
  add_gadget g261 10f7:0261 0 "$PWD/gadget.g261"
  add_gadget g262 10f7:0262 1 "$PWD/gadget.g262"
  # request | on the bus of unit 0x261 | on the bus of unit 0x262
  local args want261 want262 table="0x261|55 AA 47 00 00 00 00 00|
0x261,0x55,1,2,0,0|55 AA 45 55 01 02 00 00|
0x262,1,2,3,4,5||55 AA 45 01 02 03 04 05
0x262||55 AA 47 00 00 00 00 00
0x361,1,2||"
  while IFS='|' read -r args want261 want262; do
    request /tmp/build/pelvan-output "$args"
    check "$args: exit code" 1 "$status"
    check "$args: on the bus of unit 0x261" "$want261" "$(gadget_reports g261)"
    check "$args: on the bus of unit 0x262" "$want262" "$(gadget_reports g262)"
  done <<<"$table"

  # 32 copies at once, each with bytes of its own: 32 whole reports, none torn or mixed.
  local pids=() i expected=""
  for i in $(seq 1 32); do
    timeout 120 /tmp/build/pelvan-output "0x261,0x55,$(printf %x "$i"),2,0,$(printf %x "$i")" &
    pids+=($!)
    expected+=$(printf '55 AA 45 55 %02X 02 00 %02X' "$i" "$i")$'\n'
  done
  local statuses=""
  for pid in "${pids[@]}"; do wait "$pid"; statuses+="$? "; done
  check "32 copies at once: every one exits 1" "$(printf '1 %.0s' $(seq 32))" "$statuses"
  check "32 copies at once: 32 whole reports, one of each copy" "$(sort <<<"${expected%$'\n'}")" "$(gadget_reports g261 | sort)"
  check "32 copies at once: nothing on the other bus" "" "$(gadget_reports g262)"
  remove_gadget g261
  remove_gadget g262
  finish
}

# pelvan-list: both units in the search order (the gadget's syspath, under
# /devices/platform, sorts ahead of uhid's /devices/virtual), why one does not
# open, and it writes nothing.
pelvan_list() {
  gadget_bus 2
  start_uhid "$PWD/pelvan_list.events"
  add_uhid other 046d:c52b
  add_uhid u261 10f7:0261
  add_gadget g262 10f7:0262 0 "$PWD/pelvan_list.g262"
  chmod 0666 "${node[u261]}"
  chmod 0600 "${node[g262]}"
  local g=${node[g262]} u=${node[u261]} out
  uhid_events >/dev/null
  for lister in /tmp/build/pelvan-list "$deb_root/usr/bin/pelvan-list"; do
    out=$(timeout 60 "${nobody[@]}" "$lister"); status=$?
    check "$lister as a user: exit code" 0 "$status"
    check "$lister as a user: the listing" "unit 0x262  $g#vid_10f7&pid_0262  does not open: permission denied: this user may not write to $g. Install the udev rule 70-pelvan-output.rules, then plug the unit in again (see man pelvan-list)
unit 0x261  $u#vid_10f7&pid_0261  opens for writing
Units that open for writing: 1 of 2." "$out"
    out=$(timeout 60 "$lister"); status=$?
    check "$lister as root: exit code" 0 "$status"
    check "$lister as root: the listing" "unit 0x262  $g#vid_10f7&pid_0262  opens for writing
unit 0x261  $u#vid_10f7&pid_0261  opens for writing
Units that open for writing: 2 of 2." "$out"
  done
  check "pelvan-list wrote nothing to the uhid unit" "" "$(uhid_outputs)"
  check "pelvan-list wrote nothing to the gadget unit" "" "$(gadget_reports g262)"
  remove_gadget g262
  finish
}

# group_id NAME: the group's number in /etc/group, if it is there (read by
# the shell itself: the guest may have no getent of its architecture).
group_id() {
  local name id
  while IFS=: read -r name _ id _; do [ "$name" = "$1" ] && echo "$id" && return; done </etc/group
}

# Real udev with the rule from the package, on two USB units of two vendors:
# the uaccess tag on this vendor's node and on no other, and the node in the
# group pelvan (which the package creates), mode 660.
udev() {
  gadget_bus 2
  mkdir -p /run/udev/rules.d
  local rule=$deb_root/usr/lib/udev/rules.d/70-pelvan-output.rules
  cp "$rule" /run/udev/rules.d/
  # The group as the package makes it (in a copy of /etc/group, unless this machine has it).
  local gid
  gid=$(group_id pelvan)
  if [ -z "$gid" ]; then
    gid=990
    cp /etc/group /run/group && echo "pelvan:x:$gid:" >>/run/group && mount --bind /run/group /etc/group
  fi
  /lib/systemd/systemd-udevd --daemon || give_up "systemd-udevd did not start"
  add_gadget g261 10f7:0261 0 "$PWD/udev.g261"
  add_gadget other 046d:c52b 1 "$PWD/udev.other"
  udevadm settle
  local tags_unit tags_other
  tags_unit=$(udevadm info -q property -n "${node[g261]}" | grep '^TAGS=')
  tags_other=$(udevadm info -q property -n "${node[other]}" | grep '^TAGS=')
  check "the unit's node has the uaccess tag" yes "$([[ "$tags_unit" == *:uaccess:* ]] && echo yes || echo "no ($tags_unit)")"
  check "another vendor's node has no uaccess tag" no "$([[ "$tags_other" == *uaccess* ]] && echo "yes ($tags_other)" || echo no)"
  # udevadm test replays the rules on one device and prints the properties that result.
  udevadm test "$(udevadm info -q path -n "${node[g261]}")" >udev.test-unit 2>&1
  udevadm test "$(udevadm info -q path -n "${node[other]}")" >udev.test-other 2>&1
  check "udevadm test: the unit gets the uaccess tag" 1 "$(grep -c '^TAGS=.*:uaccess:' udev.test-unit)"
  check "udevadm test: another vendor's device does not" 0 "$(grep -c '^TAGS=.*uaccess' udev.test-other)"

  check "the unit's node" "pelvan 660" "$(stat -c '%G %a' "${node[g261]}")"
  check "another vendor's node" "root 600" "$(stat -c '%G %a' "${node[other]}")"
  gadget_reports g261 >/dev/null
  request setpriv --reuid=65534 --regid=65534 --groups="$gid" /tmp/build/pelvan-output 0x261,0x55,1,2,0,0
  check "a user in the group: exit code" 1 "$status"
  check "a user in the group: the frame crosses the bus" "55 AA 45 55 01 02 00 00" "$(gadget_reports g261)"
  request "${nobody[@]}" /tmp/build/pelvan-output 0x261,0x55,1,2,0,0
  check "a user outside the group: exit code" 1 "$status"
  check "a user outside the group: nothing crosses the bus" "" "$(gadget_reports g261)"
  check "another vendor's device received nothing" "" "$(gadget_reports other)"
  udevadm control --exit
  ! mountpoint -q /etc/group || umount /etc/group
  remove_gadget g261
  remove_gadget other
  finish
}

# --- pelvan-serve ---------------------------------------------------------------
# needs_serve: ends the case as skipped (77) where the session has no pelvan-serve.
needs_serve() {
  [ -n "${PELVAN_SERVE:-}" ] && return
  skip "pelvan-serve" "this session is given no PELVAN_SERVE"
  exit 77
}
# start_serve LOG PROGRAM [OPTION...]: the service in the background (its pid
# in serve_pid), once /healthz answers on 127.0.0.1:8261.
start_serve() {
  local log=$1
  shift
  "$@" 2>"$log" &
  serve_pid=$!
  for _ in $(seq 300); do
    curl -s -o /dev/null --max-time 5 http://127.0.0.1:8261/healthz && return
    sleep 0.1
  done
  give_up "pelvan-serve did not answer: $(cat "$log")"
}
stop_serve() {
  kill -TERM "$serve_pid"
  wait "$serve_pid"
  check "pelvan-serve ends with 0 on SIGTERM" 0 "$?"
}
# post TAIL: one request; its status in $code, its answer in $answer.
post() {
  answer=$(curl -s --max-time 30 -w '\n%{http_code}' -d "$1" http://127.0.0.1:8261/v1/request)
  code=${answer##*$'\n'}
  answer=${answer%$'\n'*}
}
# clients ADDRESS...: 100 requests from 8 clients at once, each on one
# keep-alive connection, one after the other: client C sends its Nth request
# (N from 1) to the unit ADDRESS[C % count] as ADDRESS,0x55,C,N,0,0. Prints
# each answer's status, one line per client. A process starts slowly in the
# guest, so each curl waits for the others: it reads its first request from
# its standard input, which is given once every curl waits there.
clients() {
  local addresses=("$@") c n count pids=() args tails pid
  rm -f clients.go
  for c in $(seq 1 8); do
    count=$((c <= 4 ? 13 : 12))  # 4 x 13 + 4 x 12 = 100
    args=() tails=()
    for n in $(seq 1 "$count"); do
      tails[n]=${addresses[c % ${#addresses[@]}]},0x55,$(printf %x "$c"),$(printf %x "$n"),0,0
      [ "$n" = 1 ] || args+=(--next)
      args+=(-s -o /dev/null -w '%{http_code} ' --max-time 60 -d "$([ "$n" = 1 ] && echo @- || echo "${tails[n]}")"
        http://127.0.0.1:8261/v1/request)
    done
    { until [ -e clients.go ]; do sleep 0.02; done; printf %s "${tails[1]}"; } | curl "${args[@]}" >"clients.$c" &
    pids+=($!)
  done
  local deadline=$((SECONDS + 30))
  for pid in "${pids[@]}"; do
    until grep -q pipe_read "/proc/$pid/wchan" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
  done
  touch clients.go
  wait "${pids[@]}"
  for c in $(seq 1 8); do echo "$(cat "clients.$c")"; done
}
# in_order CLIENTS... <FRAMES: the frames (the 8 bytes of each, report id
# left out) hold each listed client's requests once each, whole, in the order
# that client sent them, and nothing else; prints what differs.
in_order() {
  local -A next
  local c n total line bytes
  for c in "$@"; do next[$c]=1; done
  while read -r line; do
    read -ra bytes <<<"$line"
    if [ ${#bytes[@]} != 8 ] || [ "${bytes[*]:0:4}" != "55 AA 45 55" ] || [ "${bytes[*]:6:2}" != "00 00" ]; then
      echo "a frame no client sent: $line"
      continue
    fi
    c=$((16#${bytes[4]})) n=$((16#${bytes[5]}))
    if [ -z "${next[$c]:-}" ]; then echo "a frame of client $c, which used another unit: $line"
    elif [ "$n" != "${next[$c]}" ]; then echo "client $c: request $n where ${next[$c]} was due"
    else next[$c]=$((n + 1)); fi
  done
  for c in "$@"; do
    total=$((c <= 4 ? 13 : 12))
    [ "${next[$c]}" = $((total + 1)) ] || echo "client $c: $((next[$c] - 1)) of $total requests arrived"
  done
}
# interleaved <FRAMES: yes when the frames of the clients alternate more than
# 8 one-client runs would (so the clients were served at the same time).
interleaved() {
  awk '$5 != last { runs++; last = $5 } END { print (runs > 8 ? "yes" : "no (" runs " runs of one client)") }'
}
all_written="200 200 200 200 200 200 200 200 200 200 200 200 200 
200 200 200 200 200 200 200 200 200 200 200 200 200 
200 200 200 200 200 200 200 200 200 200 200 200 200 
200 200 200 200 200 200 200 200 200 200 200 200 200 
200 200 200 200 200 200 200 200 200 200 200 200 
200 200 200 200 200 200 200 200 200 200 200 200 
200 200 200 200 200 200 200 200 200 200 200 200 
200 200 200 200 200 200 200 200 200 200 200 200 "

# The service on two uhid units: 100 requests from 8 clients at once, half to
# each unit; every frame whole, each client's in its order, on its unit only.
serve_uhid() {
  needs_serve
  start_uhid "$PWD/serve_uhid.events"
  add_uhid u261 10f7:0261
  add_uhid u262 10f7:0262
  start_serve serve_uhid.serve /tmp/build/pelvan-serve
  uhid_events >/dev/null
  check "100 requests from 8 clients: every one written" "$all_written" "$(clients 0x262 0x261)"
  local events
  events=$(uhid_events)
  # A uhid unit's output report holds the report id 0 in front of the 8 bytes.
  check "unit 0x261: clients 1, 3, 5, 7 in order, nothing else" "" \
    "$(outputs <<<"$events" | sed -n 's/^u261 00 //p' | in_order 1 3 5 7)"
  check "unit 0x262: clients 2, 4, 6, 8 in order, nothing else" "" \
    "$(outputs <<<"$events" | sed -n 's/^u262 00 //p' | in_order 2 4 6 8)"
  check "100 frames in all" 100 "$(outputs <<<"$events" | grep -c .)"
  check "unit 0x261: the clients' requests interleave" yes "$(outputs <<<"$events" | sed -n 's/^u261 00 //p' | interleaved)"
  post 0x261
  check "a reset after them: status" 200 "$code"
  check "a reset after them: the unit received it" "u261 $reset" "$(uhid_outputs)"
  stop_serve
  finish
}

# The service on a USB gadget unit: the same 100 requests from 8 clients, as
# the 8 bytes that cross the bus.
serve_gadget() {
  needs_serve
  gadget_bus 2
  add_gadget g261 10f7:0261 0 "$PWD/serve_gadget.g261"
  start_serve serve_gadget.serve /tmp/build/pelvan-serve
  check "100 requests from 8 clients: every one written" "$all_written" "$(clients 0x261)"
  local reports
  reports=$(gadget_reports g261)
  check "on the bus: every client's requests in order, nothing else" "" "$(in_order 1 2 3 4 5 6 7 8 <<<"$reports")"
  check "on the bus: 100 reports" 100 "$(grep -c . <<<"$reports")"
  check "on the bus: the clients' requests interleave" yes "$(interleaved <<<"$reports")"
  stop_serve
  remove_gadget g261
  finish
}

# Unplugging and plugging the unit in again while the service runs: the
# request in between is not written and says so; the one after reaches the
# unit plugged in again, with no restart.
serve_replug() {
  needs_serve
  start_uhid "$PWD/serve_replug.events"
  add_uhid unit 10f7:0261
  start_serve serve_replug.serve /tmp/build/pelvan-serve
  uhid_events >/dev/null
  post 0x261,0x55,1,2,0,0
  check "plugged in: status" 200 "$code"
  check "plugged in: the unit received the frame" "unit $output" "$(uhid_outputs)"
  uhid remove unit >/dev/null
  for unplugged in 1 2; do
    post 0x261,0x55,1,2,0,0
    check_match "unplugged, request $unplugged: status 404 (no unit) or 502 (the write failed)" '404|502' "$code"
    check_match "unplugged, request $unplugged: not written" '.*"written":false.*' "$answer"
  done
  add_uhid unit 10f7:0261
  uhid_events >/dev/null
  post 0x261
  check "plugged in again: status" 200 "$code"
  check "plugged in again: the unit received the frame" "unit $reset" "$(uhid_outputs)"
  # A failure like the one before it within 10 s is counted in a line of its own at the latest at the stop.
  stop_serve
  local logged more
  logged=$(grep -c '^pelvan-serve: request "0x261,0x55,1,2,0,0" from 127.0.0.1: \(404\|502\), ' serve_replug.serve)
  more=$(sed -n 's/^pelvan-serve: failed requests \(404\|502\): \([0-9]*\) more .*/\2/p' serve_replug.serve | awk '{ n += $1 } END { print n + 0 }')
  check "each request not written is logged, or counted in the log" 2 "$((logged + more))"
  finish
}

# put_signal NAME JSON: raises the signal; its status in $code.
put_signal() {
  code=$(curl -s -o /dev/null --max-time 30 -w '%{http_code}' -X PUT --data-binary "$2" "http://127.0.0.1:8261/v1/signals/$1")
}
# A unit that comes back is sent what its signals say it should show, within
# 1 s of its node appearing: a uhid unit destroyed and created again (while
# it was away a higher signal came), and a gadget unit whose function is
# unbound from its controller and bound again.
serve_signal_replug() {
  needs_serve
  gadget_bus 2
  start_uhid "$PWD/serve_signal_replug.events"
  add_uhid u261 10f7:0261
  add_gadget g262 10f7:0262 0 "$PWD/serve_signal_replug.g262"
  printf '[scenes]\nred = "0x55,1,2,0,0"\ngreen = "0x55,2,0,0,0"\nblue = "0x55,3,0"\n' >/tmp/signals.toml
  mkdir -p /tmp/serve-state
  start_serve serve_signal_replug.serve /tmp/build/pelvan-serve --config /tmp/signals.toml --state-directory /tmp/serve-state
  put_signal a '{"unit":"0x261","scene":"red","priority":50}'
  check "a signal for the uhid unit: status" 200 "$code"
  put_signal b '{"unit":"0x262","scene":"green"}'
  check "a signal for the gadget unit: status" 200 "$code"
  local red='00 55 AA 45 55 01 02 00 00' blue='00 55 AA 45 55 03 00 00 00' green='55 AA 45 55 02 00 00 00'
  check "the uhid unit: the signal's scene" "u261 $red" "$(uhid_outputs)"
  check "the gadget unit: the signal's scene" "$green" "$(gadget_reports g262)"

  uhid remove u261 >/dev/null
  put_signal c '{"unit":"0x261","scene":"blue","priority":80}'
  check "a higher signal while the uhid unit is away: status" 200 "$code"
  add_uhid u261 10f7:0261
  local since=none
  for _ in $(seq 100); do
    since=$(uhid since u261)
    since=${since##* }
    [ "$since" != none ] && break
    sleep 0.05
  done
  echo "uhid unit: its first frame ${since} us after its node appeared"
  check "the uhid unit plugged in again: it is sent the higher signal's scene" "u261 $blue" "$(uhid_outputs)"
  check "the uhid unit plugged in again: within 1 s of its node appearing" yes \
    "$([ "$since" != none ] && [ "$since" -le 1000000 ] && echo yes || echo "no ($since us)")"

  # The gadget: the controller lets go of the function and takes it again.
  # The recorder reads the gadget's node, made anew at the bind, from the
  # start; the moment its host side's node appears is watched without a
  # process (one costs about 0.1 s here), so the time is an upper bound.
  local g=/sys/kernel/config/usb_gadget/g262
  kill "${hidg_pid[g262]}" 2>/dev/null; wait "${hidg_pid[g262]}" 2>/dev/null
  echo "" >"$g/UDC"
  for _ in $(seq 200); do [ -e "${node[g262]}" ] || break; sleep 0.05; done
  : >"${gadget_records[g262]}"
  mkfifo /tmp/never && exec {never}<>/tmp/never
  echo dummy_udc.0 >"$g/UDC"
  local found=() appeared="" arrived="" line
  for _ in $(seq 400); do [ -e "${hidg[g262]}" ] && break; read -t 0.005 -u "$never"; done
  "$HIDG_RECORDER" "${hidg[g262]}" "${gadget_records[g262]}" &
  hidg_pid[g262]=$!
  for _ in $(seq 1000); do
    if [ -z "$appeared" ]; then
      found=(/sys/devices/platform/dummy_hcd.0/usb*/*/*/0003:*/hidraw/hidraw*)
      [ -e "${found[0]}" ] && [ -e "/dev/${found[0]##*/}" ] && appeared=${EPOCHREALTIME/./}
    fi
    if [ -n "$appeared" ]; then
      read -r line <"${gadget_records[g262]}" && [ -n "$line" ] && arrived=${EPOCHREALTIME/./} && break
    fi
    read -t 0.005 -u "$never"
  done
  node[g262]=/dev/${found[0]##*/}
  local took=$(( ${arrived:-0} - ${appeared:-0} ))
  echo "gadget unit: its first report on the bus ${took} us after its node appeared"
  check "the gadget unit bound again: it is sent its signal's scene" "$green" "$(gadget_reports g262)"
  check "the gadget unit bound again: within 1 s of its node appearing" yes \
    "$([ -n "$arrived" ] && [ "$took" -le 1000000 ] && echo yes || echo "no (${appeared:+node at $appeared, }${arrived:-nothing} arrived)")"
  stop_serve
  remove_gadget g262
  finish
}

# Started as systemd starts it, with a socket it did not open
# (systemd-socket-activate binds it and starts the program at the first
# connection): the package's program serves it; a socket on an address other
# than loopback, without a token, is refused at start.
serve_socket_activation() {
  needs_serve
  start_uhid "$PWD/serve_socket_activation.events"
  add_uhid unit 10f7:0261
  start_serve serve_socket_activation.serve systemd-socket-activate -l 127.0.0.1:8261 "$deb_root/usr/bin/pelvan-serve"
  uhid_events >/dev/null
  post 0x261,0x55,1,2,0,0
  check "a request on the socket passed: status" 200 "$code"
  check "a request on the socket passed: the unit received the frame" "unit $output" "$(uhid_outputs)"
  check "the program serves the socket it was given" "pelvan-serve: started, listening on 127.0.0.1:8261" \
    "$(grep 'pelvan-serve: started' serve_socket_activation.serve)"
  check "the listening socket is descriptor 3, as systemd passes it" "socket:" \
    "$(readlink "/proc/$serve_pid/fd/3" | cut -c1-7)"
  stop_serve

  timeout 30 systemd-socket-activate -l 0.0.0.0:8263 "$deb_root/usr/bin/pelvan-serve" 2>serve_socket_activation.wide &
  local pid=$!
  sleep 0.5
  curl -s -o /dev/null --max-time 10 http://127.0.0.1:8263/healthz
  wait "$pid"
  check "a socket on every address without a token: exit code" 1 "$?"
  check "a socket on every address without a token: the reason" \
    "pelvan-serve: the socket on 0.0.0.0:8263 from systemd is not loopback and needs --token-file" \
    "$(grep '^pelvan-serve:' serve_socket_activation.wide)"
  check "nothing was written" "" "$(uhid_outputs)"
  finish
}

# The package's units under a real systemd (PID 1 of a PID namespace of its
# own): the socket on 127.0.0.1:8261 starts the service at the first request,
# which runs sandboxed as the user pelvan-serve and reaches the unit through
# the group pelvan; then the set-up for remote clients that the man page
# gives (a token that the service's user alone may read, the socket on every
# address). The units are the package's, with two changes in drop-ins: the
# program from the package unpacked here, and no default dependencies (which
# would start this machine's whole sysinit.target).
serve_systemd() {
  needs_serve
  start_uhid "$PWD/serve_systemd.events"
  add_uhid unit 10f7:0261
  # The user and the group as the package makes them (in copies of /etc/passwd and /etc/group).
  local file
  for file in passwd group; do cp "/etc/$file" "/run/$file"; done
  local gid
  gid=$(group_id pelvan)
  [ -n "$gid" ] || { gid=990; echo "pelvan:x:$gid:" >>/run/group; }
  grep -q '^pelvan-serve:' /run/passwd || echo "pelvan-serve:x:990:$gid::/nonexistent:/usr/sbin/nologin" >>/run/passwd
  for file in passwd group; do mount --bind "/run/$file" "/etc/$file"; done
  # What the udev rule does to the unit's node.
  chgrp pelvan "${node[unit]}" && chmod 0660 "${node[unit]}"
  # The program where the sandbox lets it be seen (not /tmp: PrivateTmp), and the units.
  install -D -m 755 "$deb_root/usr/bin/pelvan-serve" /run/pelvan-bin/pelvan-serve
  local units=/run/systemd/system
  mkdir -p "$units/pelvan-serve.service.d" "$units/pelvan-serve.socket.d"
  cp "$deb_root/usr/lib/systemd/system/pelvan-serve.service" "$deb_root/usr/lib/systemd/system/pelvan-serve.socket" "$units/"
  printf '[Unit]\nDefaultDependencies=no\n[Service]\nExecStart=\nExecStart=/run/pelvan-bin/pelvan-serve\n' \
    >"$units/pelvan-serve.service.d/here.conf"
  printf '[Unit]\nDefaultDependencies=no\n' >"$units/pelvan-serve.socket.d/here.conf"
  printf '[Unit]\nDescription=pelvan-serve under test\nWants=pelvan-serve.socket\n' >"$units/pelvan-vm.target"
  mountpoint -q /sys/fs/cgroup || mount -t cgroup2 cgroup2 /sys/fs/cgroup
  # StateDirectory= makes /var/lib/pelvan-serve: on a tmpfs, over the read-only root.
  mount -t tmpfs tmpfs /var/lib
  # "container": systemd leaves the machine's own set-up alone and quits on `systemctl exit`.
  container=pelvan-vm unshare --pid --fork --mount-proc /lib/systemd/systemd --system --unit=pelvan-vm.target \
    --log-target=console --log-level=warning >serve_systemd.systemd 2>&1 &
  local systemd_pid=$! listening="" init=""
  # systemctl talks to this systemd from inside its namespaces.
  in_systemd() { timeout 60 nsenter --target "$init" --mount --pid "$@"; }
  for _ in $(seq 600); do
    listening=$(ss -Hltn 'sport = :8261' 2>/dev/null)
    [ -n "$listening" ] && break
    sleep 0.1
  done
  [ -n "$listening" ] || give_up "systemd did not open the socket: $(tail -n 20 serve_systemd.systemd)"
  init=$(pgrep -P "$systemd_pid")
  check "the service is not running before the first request" inactive "$(in_systemd systemctl is-active pelvan-serve.service)"
  uhid_events >/dev/null
  post 0x261,0x55,1,2,0,0
  check "the first request: status" 200 "$code"
  check "the first request: the unit received the frame" "unit $output" "$(uhid_outputs)"
  check "the service is running" active "$(in_systemd systemctl is-active pelvan-serve.service)"
  local main
  main=$(in_systemd systemctl show -P MainPID pelvan-serve.service)
  # As the kernel sees the process: its user and group, no capabilities, no
  # new privileges, a system-call filter.
  local process
  process=/proc/$(pgrep -f -x /run/pelvan-bin/pelvan-serve | head -n 1)
  check "the service's user and group" "pelvan-serve pelvan" "$(stat -c '%U %G' "$process")"
  check "the service's process: no capabilities, no new privileges, seccomp filter" \
    "CapEff:	0000000000000000|NoNewPrivs:	1|Seccomp:	2" \
    "$(grep -E '^(CapEff|NoNewPrivs|Seccomp):' "$process/status" | paste -sd'|')"
  check_match "systemd names a main process" '[1-9][0-9]*' "$main"
  post 0x261
  check "a second request: status" 200 "$code"
  check "a second request: the unit received the frame" "unit $reset" "$(uhid_outputs)"
  in_systemd systemctl stop pelvan-serve.service pelvan-serve.socket
  check "stopped: the service ended cleanly" "inactive" "$(in_systemd systemctl is-active pelvan-serve.service)"
  check "stopped: its result" success "$(in_systemd systemctl show -P Result pelvan-serve.service)"

  # The set-up for remote clients as the man page gives it: a token that the
  # service's user alone may read, the socket on every address.
  install -d -m 0750 -g pelvan /run/pelvan-serve
  (umask 077; head -c 32 /dev/urandom | base64 >/run/pelvan-serve/token)
  chown pelvan-serve /run/pelvan-serve/token
  printf '[Service]\nExecStart=\nExecStart=/run/pelvan-bin/pelvan-serve --token-file /run/pelvan-serve/token\n' \
    >"$units/pelvan-serve.service.d/token.conf"
  printf '[Socket]\nListenStream=\nListenStream=8261\n' >"$units/pelvan-serve.socket.d/every-address.conf"
  in_systemd systemctl daemon-reload
  in_systemd systemctl start pelvan-serve.socket
  code=$(curl -s -o /dev/null --max-time 30 -w '%{http_code}' -d 0x261 http://127.0.0.1:8261/v1/request)
  check "with the token set up: a request without it is answered 401" 401 "$code"
  code=$(curl -s -o /dev/null --max-time 30 -w '%{http_code}' -H "Authorization: Bearer $(cat /run/pelvan-serve/token)" \
    -d 0x261,0x55,1,2,0,0 http://127.0.0.1:8261/v1/request)
  check "with the token set up: a request with it is answered 200" 200 "$code"
  check "with the token set up: the unit received only that frame" "unit $output" "$(uhid_outputs)"
  check "with the token set up: the socket is on every address" "*:8261" "$(ss -Hltn 'sport = :8261' | awk '{ print $4 }')"
  in_systemd systemctl status --no-pager pelvan-serve.socket pelvan-serve.service >serve_systemd.units 2>&1
  in_systemd systemctl stop pelvan-serve.service pelvan-serve.socket
  in_systemd systemctl exit 0 || kill -KILL "$init"
  wait "$systemd_pid" 2>/dev/null
  for file in passwd group; do umount "/etc/$file"; done
  umount /var/lib
  finish
}

run_cases
