#!/usr/bin/env bash
# A public site named with --allow-origin can switch the light; another public
# site still cannot. Chromium's --ip-address-space-overrides makes two page
# servers on loopback addresses count as public, and Local Network Access
# then stops their requests to the loopback service before any is sent,
# unless the user has let the page reach the loopback network (here: granted
# in the profile). Granted to both, the allowed page's fetches reach the unit
# and the other page's are refused by the service. The answer to a preflight
# that asks for the private network (Access-Control-Request-Private-Network,
# which this Chromium no longer sends) is checked with curl.
# Usage: public_origin_test.sh HIDRAW_TESTBED PELVAN_SERVE PAGE_DIR SCRATCH_DIR
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
source "$(dirname "$0")/testbed_run.sh"
export LC_ALL=C
testbed=$1 serve=$2 page_dir=$3 scratch=$4

attack_tail=0x261,0x55,2,1,0,0
allowed_tail=0x261,0x55,1,2,0,0
allowed_frame="0 00 55 AA 45 55 01 02 00 00"

if [ "${PELVAN_BROWSER_INSIDE:-}" != 1 ]; then
  run_in_testbed "$0" "$@"
  # The allowed public page's three fetches, once it may reach the loopback
  # network; nothing of the other public page's.
  check "the unit received the allowed public page's frames alone" \
    "$(printf '%s\n' "$allowed_frame" "$allowed_frame" "$allowed_frame")" "$(cat "$scratch/records")"
  finish
fi

source "$(dirname "$0")/browser_session.sh"
: >"$scratch/pages.log"
start_pages allowed_site 127.0.0.2 "$page_dir"
start_pages other_site 127.0.0.3 "$page_dir"
public=(--ip-address-space-overrides="${allowed_site#http://}=public,${other_site#http://}=public")

start_service "$scratch/serve.log" --allow-origin "$allowed_site"
allowed_page="$allowed_site/foreign_page.html?service=http://127.0.0.1:$port&tail=$allowed_tail"
other_page="$other_site/foreign_page.html?service=http://127.0.0.1:$port&tail=$attack_tail"

# 1. Public and not let into the loopback network: Chromium sends nothing.
chromium_flags
check "without the user's leave: what the allowed public page saw" "fetch no-cors: refused (TypeError)
fetch cors: refused (TypeError)
fetch preflighted: refused (TypeError)
form urlencoded: posted
form plain: posted
done" "$(visit "$allowed_page" "${public[@]}")"
check "without the user's leave: nothing reaches the service" 0 \
  "$(curl -s "http://127.0.0.1:$port/metrics" | awk '$1 ~ /^pelvan_requests_total/ {n += $2} END {print n + 0}')"

# 2. The allowed public page, let in: its fetches switch the light.
chromium_flags "$allowed_site"
check_match "the allowed public page: what it saw" "fetch no-cors: opaque 0
fetch cors: cors 200 \{.*\"written\":true.*\}
fetch preflighted: cors 200 \{.*\"written\":true.*\}
form urlencoded: posted
form plain: posted
done" "$(visit "$allowed_page" "${public[@]}")"
check "the allowed public page: requests written" 3 "$(metric 'pelvan_requests_total{outcome="written"}')"

# 3. The other public page, let in too: the service refuses each try.
chromium_flags "$other_site"
check "the other public page: what it saw" "fetch no-cors: opaque 0
fetch cors: refused (TypeError)
fetch preflighted: refused (TypeError)
form urlencoded: posted
form plain: posted
done" "$(visit "$other_page" "${public[@]}")"
check "the other public page: requests written" 3 "$(metric 'pelvan_requests_total{outcome="written"}')"
check "the other public page: requests refused" 5 "$(metric 'pelvan_requests_total{outcome="denied"}')"

# 4. The preflight that asks for the private network.
preflight() {
  curl -s -o /dev/null -D - -X OPTIONS -H "Origin: $1" -H "Access-Control-Request-Method: POST" \
    -H "Access-Control-Request-Private-Network: true" "http://127.0.0.1:$port/v1/request" | tr -d '\r'
}
answer=$(preflight "$allowed_site")
check_match "the allowed origin's preflight: 204 and the private network allowed" \
  "HTTP/1\.1 204 .*"$'\n'"Access-Control-Allow-Origin: $(ere_quote "$allowed_site")"$'\n'".*Access-Control-Allow-Private-Network: true.*" \
  "$answer"
answer=$(preflight "$other_site")
check_match "another origin's preflight: 403, nothing allowed" "HTTP/1\.1 403 .*" "$answer"
check "another origin's preflight: no Access-Control header" "" "$(grep -i '^Access-Control-' <<<"$answer")"
stop_service
finish
