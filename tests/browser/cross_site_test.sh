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
source "$(dirname "$0")/testbed_run.sh"
export LC_ALL=C
testbed=$1 serve=$2 page_dir=$3 scratch=$4

# The frames of the two requests the page sends, as the testbed records them.
attack_tail=0x261,0x55,2,1,0,0
allowed_tail=0x261,0x55,1,2,0,0
allowed_frame="0 00 55 AA 45 55 01 02 00 00"

if [ "${PELVAN_BROWSER_INSIDE:-}" != 1 ]; then
  run_in_testbed "$0" "$@"
  # What reached the unit: the three requests of the allowed origin that ask
  # for a write, and not one of the foreign page's.
  check "the unit received the allowed page's frames alone" \
    "$allowed_frame"$'\n'"$allowed_frame"$'\n'"$allowed_frame" "$(cat "$scratch/records")"
  finish
fi

source "$(dirname "$0")/browser_session.sh"
: >"$scratch/pages.log"
# The page server, on another loopback address: another origin.
start_pages page_origin 127.0.0.2 "$page_dir"

# 1. The foreign page against the service as installed (no --allow-origin).
start_service "$scratch/serve-foreign.log"
chromium_flags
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
check "the foreign page: one log line for the refusals" 1 \
  "$(grep -c "from 127\.0\.0\.1: 403, requests from this Origin are refused" "$scratch/serve-foreign.log")"

# 2. DNS rebinding: a name of the page's own that leads to the service.
dom=$(dump "http://attacker.example:$port/v1/units" --host-resolver-rules="MAP attacker.example 127.0.0.1")
check_match "a name that leads to the service: Chromium is answered 421" '.*"status":421,.*' "$dom"
code=$(curl -s -o "$scratch/rebinding.json" -w '%{http_code}' -H "Host: attacker.example:$port" -d "$attack_tail" \
  "http://127.0.0.1:$port/v1/request")
check "Host: attacker.example: curl is answered 421" 421 "$code"
check "the rebinding tries: requests written" 0 "$(metric 'pelvan_requests_total{outcome="written"}')"
stop_service
check "the foreign page: the other refusals counted in the log at the stop" 1 \
  "$(grep -c "^pelvan-serve: HTTP answers 403: 4 more in the last [0-9]* s, not logged one by one$" "$scratch/serve-foreign.log")"

# 3. The same page from an origin the service allows: its fetches reach the unit.
start_service "$scratch/serve-allowed.log" --allow-origin "$page_origin"
chromium_flags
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
