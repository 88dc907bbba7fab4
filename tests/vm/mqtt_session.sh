#!/usr/bin/env bash
# pelvan-serve driven through an MQTT broker on a real kernel (one boot): a
# mosquitto broker on the guest's loopback, one service with a uhid unit and
# a USB gadget unit on dummy_hcd, requests to its own topic and to its group,
# and the units' list following an unplug. Each case leaves CASE.log and
# CASE.status in the results share.
#
# Set by boot.sh: PELVAN_SERVE (the build tree's), UHID_UNITS, HIDG_RECORDER.
source "$(dirname "$0")/guest_lib.sh"
session_cases mqtt_units

reset='00 55 AA 47 00 00 00 00 00'
output='00 55 AA 45 55 01 02 00 00'
prefix=pelvan/vm

# subscribe COUNT TOPIC: the first COUNT messages on TOPIC (retained ones too), 30 s at most.
subscribe() { timeout 40 mosquitto_sub -h 127.0.0.1 -p 1883 -V 5 -W 30 -C "$1" -t "$2"; }
publish() { mosquitto_pub -h 127.0.0.1 -p 1883 -V 5 -q 1 -t "$1" -m "$2"; }
# addresses: the units' addresses in a units list on standard input, sorted, on one line.
addresses() { grep -o '"address":"0x[0-9a-f]*"' | cut -d: -f2 | sort | paste -sd' '; }

mqtt_units() {
  ip link set lo up || give_up "no loopback"
  mkdir -p /tmp/broker
  printf 'user root\nlistener 1883 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n' \
    >/tmp/broker/mosquitto.conf
  mosquitto -c /tmp/broker/mosquitto.conf >/tmp/broker/log 2>&1 &
  local broker=$!
  for _ in $(seq 100); do subscribe 1 '$SYS/broker/version' >/dev/null 2>&1 && break; sleep 0.1; done

  start_uhid "$PWD/mqtt_units.events"
  add_uhid u261 10f7:0261
  gadget_bus 1
  add_gadget g262 10f7:0262 0 "$PWD/mqtt_units.g262"

  "$PELVAN_SERVE" --listen 127.0.0.1:8261 --mqtt mqtt://127.0.0.1:1883 --mqtt-prefix "$prefix" --mqtt-group floor \
    2>"$PWD/mqtt_units.service" &
  local service=$!
  check "status" online "$(subscribe 1 "$prefix/status")"
  local units
  units=$(subscribe 1 "$prefix/units")
  check "the units' list names both units" '"0x261" "0x262"' "$(addresses <<<"$units")"

  uhid_events >/dev/null
  subscribe 4 "$prefix/result" >"$PWD/mqtt_units.results" &
  local results=$!
  sleep 1
  publish "$prefix/request" 0x261,0x55,1,2,0,0
  publish "$prefix/request" 0x262
  publish pelvan/group/floor/request 0x262,0x55,1,2,0,0
  publish pelvan/group/floor/request 0x261
  wait "$results"
  check "four results, each written" 4 "$(grep -c '"written":true' "$PWD/mqtt_units.results")"
  check "the uhid unit's frames, in order" "u261 $output
u261 $reset" "$(uhid_outputs)"
  # The gadget side sees the 8 bytes without the report id.
  check "the gadget unit's frames, in order" "${reset#00 }
${output#00 }" "$(gadget_reports g262)"

  uhid remove u261 >/dev/null
  local after=""
  for _ in $(seq 50); do
    after=$(subscribe 1 "$prefix/units")
    [[ "$after" != *'"0x261"'* ]] && break
    sleep 0.2
  done
  check "after the unplug the list names the gadget alone" '"0x262"' "$(addresses <<<"$after")"

  kill -TERM "$service"
  wait "$service"
  check "the service's exit status" 0 "$?"
  check "status after the stop" offline "$(subscribe 1 "$prefix/status")"
  kill "$broker"
  wait "$broker" 2>/dev/null
  remove_gadget g262
  finish
}

run_cases
