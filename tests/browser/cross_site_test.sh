#!/usr/bin/env bash
# A web page the user visits cannot switch the light. Headless Chromium opens a
# page served from another origin (127.0.0.2) that sends pelvan-serve, on
# 127.0.0.1 in front of an emulated unit, a request in each way a page can:
# fetch without and with CORS, a preflighted fetch, two form posts. The unit
# receives nothing and the service refuses each one (its metrics count them).
# The same page from an origin allowed with --allow-origin does reach the
# unit, so the page's tries are real ones. A name that leads to the service
# (DNS rebinding; Chromium's host resolver rules play the DNS) is refused
# with 421, in the browser and from curl.
# Usage: cross_site_test.sh HIDRAW_TESTBED PELVAN_SERVE PAGE_DIR SCRATCH_DIR
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
export LC_ALL=C
testbed=$1 serve=$2 page_dir=$3 scratch=$4

# The frames of the two requests the page sends, as the testbed records them.
attack_tail=0x261,0x55,2,1,0,0
allowed_tail=0x261,0x55,1,2,0,0
allowed_frame="0 00 55 AA 45 55 01 02 00 00"

if [ "${PELVAN_BROWSER_INSIDE:-}" != 1 ]; then
  rm -rf "$scratch" && mkdir -p "$scratch"
  # Everything runs inside one testbed run: the service with the testbed's
  # preload, Chromium and the page server without it.
  PELVAN_BROWSER_INSIDE=1 "$testbed" --hid 10f7:0261 --no-preload --timeout 240 --records "$scratch/records" \
    -- bash "$0" "$@"
  status=$?
  check "the browser session's checks pass" 0 "$status"
  # What reached the unit: the three requests of the allowed origin that ask
  # for a write, and not one of the foreign page's.
  check "the unit received the allowed page's frames alone" \
    "$allowed_frame"$'\n'"$allowed_frame"$'\n'"$allowed_frame" "$(cat "$scratch/records")"
  finish
fi

cleanup() { kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT

# start_service LOG [OPTION...]: pelvan-serve on a free loopback port; sets port.
start_service() {
  local log=$1
  shift
  LD_PRELOAD=libumockdev-preload.so.0 "$serve" --listen 127.0.0.1:0 "$@" 2>"$log" &
  service_pid=$!
  port=
  for _ in $(seq 200); do
    port=$(sed -n 's/.*started, listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")
    [ -n "$port" ] && return
    sleep 0.05
  done
  give_up "pelvan-serve did not start: $(cat "$log")"
}
stop_service() { kill -TERM "$service_pid"; wait "$service_pid"; }
# metric NAME{LABELS}: its value in /metrics.
metric() { curl -s "http://127.0.0.1:$port/metrics" | awk -v name="$1" '$1 == name {print $2}'; }

# chromium_flags: headless, kept off the network it has no use for here (this
# machine has none); as root Chromium starts only without its sandbox.
chromium_flags() {
  flags=(--headless=new --disable-gpu --disable-quic --no-first-run --no-default-browser-check
    --disable-background-networking --disable-component-update --disable-sync --disable-extensions
    --user-data-dir="$scratch/profile")
  [ "$(id -u)" != 0 ] || flags+=(--no-sandbox)
  rm -rf "$scratch/profile"
}
# visit URL: opens the foreign page and prints the lines it reports, once it
# reports "done" (or after 60 seconds).
visit() {
  local flags before chromium_pid
  chromium_flags
  before=$(wc -l <"$scratch/pages.log")
  chromium "${flags[@]}" "$1" 2>>"$scratch/chromium.log" &
  chromium_pid=$!
  for _ in $(seq 600); do
    tail -n +"$((before + 1))" "$scratch/pages.log" | grep -q '"GET /report?done ' && break
    sleep 0.1
  done
  kill "$chromium_pid"; wait "$chromium_pid" 2>/dev/null
  tail -n +"$((before + 1))" "$scratch/pages.log" | sed -n 's/.*"GET \/report?\([^ ]*\) HTTP.*/\1/p' \
    | python3 -c 'import sys, urllib.parse; [print(urllib.parse.unquote(l.rstrip("\n"))) for l in sys.stdin]'
}
# dump URL [FLAG...]: the DOM of what Chromium shows at URL.
dump() {
  local flags url=$1
  shift
  chromium_flags
  timeout 60 chromium "${flags[@]}" --dump-dom "$@" "$url" 2>>"$scratch/chromium.log"
}

# The page server, on another loopback address: another origin.
python3 -u -m http.server --bind 127.0.0.2 --directory "$page_dir" 0 >"$scratch/pages.log" 2>&1 &
for _ in $(seq 200); do
  page_port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$scratch/pages.log" | head -n 1)
  [ -n "$page_port" ] && break
  sleep 0.05
done
[ -n "$page_port" ] || give_up "the page server did not start: $(cat "$scratch/pages.log")"
page_origin=http://127.0.0.2:$page_port

# 1. The foreign page against the service as installed (no --allow-origin).
start_service "$scratch/serve-foreign.log"
check "the foreign page: what it saw" "fetch no-cors: opaque 0
fetch cors: refused (TypeError)
fetch preflighted: refused (TypeError)
form urlencoded: posted
form plain: posted
done" "$(visit "$page_origin/foreign_page.html?service=http://127.0.0.1:$port&tail=$attack_tail")"
# Each try reached the service and was refused: the two fetches, the
# preflight (the fetch behind it is never sent) and the two posts.
check "the foreign page: requests refused" 5 "$(metric 'pelvan_requests_total{outcome="denied"}')"
check "the foreign page: requests written" 0 "$(metric 'pelvan_requests_total{outcome="written"}')"
check "the foreign page: a log line for each refusal" 5 \
  "$(grep -c "from 127\.0\.0\.1: 403, requests from this Origin are refused" "$scratch/serve-foreign.log")"

# 2. DNS rebinding: a name of the page's own that leads to the service.
dom=$(dump "http://attacker.example:$port/v1/units" --host-resolver-rules="MAP attacker.example 127.0.0.1")
check_match "a name that leads to the service: Chromium is answered 421" '.*"status":421,.*' "$dom"
code=$(curl -s -o "$scratch/rebinding.json" -w '%{http_code}' -H "Host: attacker.example:$port" -d "$attack_tail" \
  "http://127.0.0.1:$port/v1/request")
check "Host: attacker.example: curl is answered 421" 421 "$code"
check "the rebinding tries: requests written" 0 "$(metric 'pelvan_requests_total{outcome="written"}')"
stop_service

# 3. The same page from an origin the service allows: its fetches reach the unit.
start_service "$scratch/serve-allowed.log" --allow-origin "$page_origin"
check_match "an allowed origin: what the page saw" "fetch no-cors: opaque 0
fetch cors: cors 200 \{.*\"written\":true.*\}
fetch preflighted: cors 200 \{.*\"written\":true.*\}
form urlencoded: posted
form plain: posted
done" "$(visit "$page_origin/foreign_page.html?service=http://127.0.0.1:$port&tail=$allowed_tail")"
check "an allowed origin: requests written" 3 "$(metric 'pelvan_requests_total{outcome="written"}')"
check "an allowed origin: requests refused" 0 "$(metric 'pelvan_requests_total{outcome="denied"}')"
stop_service
finish
