#!/usr/bin/env bash
# A page of another site gets nothing from pelvan-serve: not a write, not an
# answer, and no time it can read. Headless Chromium opens a page served from
# another loopback address (127.0.0.2, another site) and from another port of
# the service's own address (127.0.0.1, the same site) that sends a no-cors GET
# and POST to every path: Chromium marks them Sec-Fetch-Site cross-site and
# same-site, and the service refuses each one (a no-cors GET carries no
# Origin). The page then times GETs of /v1/units while the device worker is
# idle and while it is stuck in a write with requests waiting behind it (the
# testbed stopped): the listing is answered from what the service keeps, so
# the times do not follow the queue, and a burst of the page's requests leaves
# the queue alone. The page's own POSTs do pass once its origin is allowed
# (--allow-origin), its GETs still do not, and the user's own navigation to
# the listing does.
# Usage: other_sites_test.sh HIDRAW_TESTBED PELVAN_SERVE PAGE_DIR SCRATCH_DIR
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
source "$(dirname "$0")/testbed_run.sh"
export LC_ALL=C
testbed=$1 serve=$2 page_dir=$3 scratch=$4

page_tail=0x261,0x55,2,1,0,0        # what the page posts
queued_tail=0x261,0x55,3,1,0,0      # the requests waiting while the worker is stuck
queued_frame="0 00 55 AA 45 55 03 01 00 00"
allowed_frame="0 00 55 AA 45 55 02 01 00 00"
rounds=40 burst=400

if [ "${PELVAN_BROWSER_INSIDE:-}" != 1 ]; then
  run_in_testbed "$0" "$@"
  # What reached the unit: the four requests that waited while the worker
  # was stuck (the one whose client gave up too: it was queued), then the one
  # POST of the page once its origin is allowed.
  check "the unit received the waiting requests and the allowed page's post alone" \
    "$(printf '%s\n' "$queued_frame" "$queued_frame" "$queued_frame" "$queued_frame" "$allowed_frame")" \
    "$(cat "$scratch/records")"
  finish
fi

source "$(dirname "$0")/browser_session.sh"
# The testbed answers the service's unit: stopping it leaves the device
# worker stuck in a write.
testbed_pid=$PPID
[ "$(cat "/proc/$testbed_pid/comm")" = hidraw_testbed ] || give_up "not run by hidraw_testbed"
mkdir -p "$scratch/site" && cp "$page_dir/probe_page.html" "$scratch/site/"
: >"$scratch/pages.log"
start_pages other_site 127.0.0.2 "$scratch/site"
start_pages same_site 127.0.0.1 "$scratch/site"

every_path_opaque="GET /v1/units: opaque 0
POST /v1/units: opaque 0
GET /v1/request: opaque 0
POST /v1/request: opaque 0
GET /healthz: opaque 0
POST /healthz: opaque 0
GET /metrics: opaque 0
POST /metrics: opaque 0
GET /v1/nothing: opaque 0
POST /v1/nothing: opaque 0"
# logged_403 LOG: the 403 answers the log tells of, one by one or counted.
logged_403() {
  awk '/: 403, / {n++} /HTTP answers 403: [0-9]+ more/ {n += $5} END {print n + 0}' "$1"
}

# 1. Another site, idle and with the worker stuck. Once the page has timed
# the idle listing, the testbed stops and requests queue up; the page times
# it again and sends its burst; the testbed goes on once the page is done.
on_report() {
  case $1 in
    idle:*)
      kill -STOP "$testbed_pid"
      for i in 1 2 3; do
        curl -s -o /dev/null -w '%{http_code}\n' -d "$queued_tail" "http://127.0.0.1:$port/v1/request" \
          >"$scratch/queued-$i.code" &
        queued+=($!)
      done
      check "the worker stuck: a request is not answered within 2 s" 000 \
        "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 -d "$queued_tail" "http://127.0.0.1:$port/v1/request")"
      check "the worker stuck: the listing is answered at once" 200 \
        "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "http://127.0.0.1:$port/v1/units")"
      touch "$scratch/site/busy"
      ;;
    done) kill -CONT "$testbed_pid" ;;
  esac
}
queued=()
start_service "$scratch/serve-other-site.log"
chromium_flags
visit "$other_site/probe_page.html?service=http://127.0.0.1:$port&tail=$page_tail&rounds=$rounds&burst=$burst" \
  >"$scratch/other-site.lines"
unset -f on_report
kill -CONT "$testbed_pid"
wait "${queued[@]}"
check_match "another site: what the page saw" "$(ere_quote "$every_path_opaque")
idle: median=[0-9.]+ max=[0-9.]+
busy: median=[0-9.]+ max=[0-9.]+
burst: $burst of $burst answered
done" "$(cat "$scratch/other-site.lines")"
check "the waiting requests are carried out once the worker goes on" "200 200 200" "$(cat "$scratch"/queued-*.code | xargs)"
# Through the queue, a GET of the listing would have waited until the page
# was done; answered from what the service keeps, it takes what it took idle.
read -r idle_median busy_median busy_max < <(sed -n 's/^idle: median=\([0-9.]*\) .*/\1/p; s/^busy: median=\([0-9.]*\) max=\([0-9.]*\)/\1 \2/p' \
  "$scratch/other-site.lines" | xargs)
echo "the listing's time from the page: idle median ${idle_median:-?} ms, stuck median ${busy_median:-?} ms, longest ${busy_max:-?} ms"
check_true "with the worker stuck, no GET of the listing waited (longest under 1 s)" \
  awk -v max="${busy_max:-1e9}" 'BEGIN {exit !(max < 1000)}'
check_true "the listing's median time does not follow the queue (within twice idle and 25 ms)" \
  awk -v idle="${idle_median:-0}" -v busy="${busy_median:-1e9}" 'BEGIN {exit !(busy <= 2 * idle + 25)}'
refused=$((10 + 2 * rounds + burst))
check "another site: every request refused" "$refused" "$(metric 'pelvan_requests_total{outcome="denied"}')"
check "another site: none of them queued" 0 "$(metric 'pelvan_requests_total{outcome="queue_full"}')"
check "another site: written, the waiting requests alone" 4 "$(metric 'pelvan_requests_total{outcome="written"}')"
check "another site: the first refusal is logged with its reason" \
  "pelvan-serve: GET /v1/units from 127.0.0.1: 403, requests from pages of other sites are refused (see --allow-origin)" \
  "$(grep -m 1 ': 403, ' "$scratch/serve-other-site.log")"
stop_service
check "another site: the log tells of every refusal, the repeated ones counted" "$refused" \
  "$(logged_403 "$scratch/serve-other-site.log")"
check_true "another site: in a few lines" awk '/403/ {n++} END {exit !(n <= 6)}' "$scratch/serve-other-site.log"

# 2. The same site (the service's address, another port): Sec-Fetch-Site
# same-site, refused alike.
start_service "$scratch/serve-same-site.log"
chromium_flags
check "the same site: what the page saw" "$every_path_opaque
done" "$(visit "$same_site/probe_page.html?service=http://127.0.0.1:$port&tail=$page_tail")"
check "the same site: every request refused" 10 "$(metric 'pelvan_requests_total{outcome="denied"}')"
check "the same site: requests written" 0 "$(metric 'pelvan_requests_total{outcome="written"}')"
check "the same site: refused as a page of another site" \
  "pelvan-serve: GET /v1/units from 127.0.0.1: 403, requests from pages of other sites are refused (see --allow-origin)" \
  "$(grep -m 1 ': 403, ' "$scratch/serve-same-site.log")"
stop_service

# 3. The other site allowed: its POSTs carry its Origin and pass, its no-cors
# GETs carry none and are still refused; the user's own navigation
# (Sec-Fetch-Site none) is answered.
start_service "$scratch/serve-allowed.log" --allow-origin "$other_site"
chromium_flags
check "an allowed origin: what the page saw" "$every_path_opaque
done" "$(visit "$other_site/probe_page.html?service=http://127.0.0.1:$port&tail=$page_tail")"
check "an allowed origin: its GETs refused" 5 "$(metric 'pelvan_requests_total{outcome="denied"}')"
check "an allowed origin: its POST of a request written" 1 "$(metric 'pelvan_requests_total{outcome="written"}')"
check_match "the user's own navigation to the listing is answered" '.*\{"units":\[.*"address":"0x261".*' \
  "$(dump "http://127.0.0.1:$port/v1/units" | tr -d '\n')"
check "the user's own navigation is not refused" 5 "$(metric 'pelvan_requests_total{outcome="denied"}')"
stop_service
finish
