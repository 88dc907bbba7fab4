# What the browser suite's scripts share: the service on 127.0.0.1 in front of
# the testbed's emulated unit, page servers on other loopback addresses, and
# headless Chromium visiting their pages. Source it (after tests/lib/checks.sh)
# from a script running inside a testbed run that left the preload out
# (hidraw_testbed --no-preload); set `scratch` first.

cleanup() {
  # A testbed left stopped (stall_units) would hold the whole run.
  [ -z "${testbed_pid:-}" ] || kill -CONT "$testbed_pid" 2>/dev/null
  kill $(jobs -p) 2>/dev/null
  wait 2>/dev/null
}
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

# start_pages VAR ADDRESS DIR: a page server for DIR on ADDRESS and a free
# port; sets VAR to its origin. What it logs goes to "$scratch/pages.log", which every
# page server shares: there are the lines the pages report (GET /report?LINE).
start_pages() {
  local log="$scratch/pages-$2.out" page_port
  python3 -u -m http.server --bind "$2" --directory "$3" 0 >"$log" 2>>"$scratch/pages.log" &
  for _ in $(seq 200); do
    page_port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$log" | head -n 1)
    [ -n "$page_port" ] && break
    sleep 0.05
  done
  [ -n "$page_port" ] || give_up "the page server on $2 did not start: $(cat "$log" "$scratch/pages.log")"
  printf -v "$1" 'http://%s:%s' "$2" "$page_port"
}

# chromium_flags [ORIGIN...]: headless, kept off the network it has no use for
# here (this machine has none), in a fresh profile in which each ORIGIN has
# been granted access to the loopback network (what a user allows when the
# page asks); as root Chromium starts only without its sandbox. Sets flags.
chromium_flags() {
  local origin grants=
  flags=(--headless=new --disable-gpu --disable-quic --no-first-run --no-default-browser-check
    --disable-background-networking --disable-component-update --disable-sync --disable-extensions
    --user-data-dir="$scratch/profile")
  [ "$(id -u)" != 0 ] || flags+=(--no-sandbox)
  rm -rf "$scratch/profile"
  [ $# -gt 0 ] || return 0
  for origin; do grants+="${grants:+,}\"$origin,*\":{\"setting\":1}"; done
  mkdir -p "$scratch/profile/Default"
  echo "{\"profile\":{\"content_settings\":{\"exceptions\":{\"loopback_network\":{$grants}}}}}" \
    >"$scratch/profile/Default/Preferences"
}
# page_lines FROM: the lines the pages reported after line FROM of their log.
page_lines() {
  grep -a '"GET /report?' "$scratch/pages.log" | tail -n +"$(($1 + 1))" \
    | sed -n 's/.*"GET \/report?\([^ ]*\) HTTP.*/\1/p' \
    | python3 -c 'import sys, urllib.parse; [print(urllib.parse.unquote(l.rstrip("\n"))) for l in sys.stdin]'
}
reported_count() { grep -a -c '"GET /report?' "$scratch/pages.log"; }
# visit URL [CHROMIUM FLAG...]: opens the page (flags set by chromium_flags
# before) and prints the lines it reports, once it reports "done" (or after
# 60 seconds). While it runs, `on_report LINE`, where defined, is called once
# for each line it reports.
visit() {
  local url=$1 before seen=0 chromium_pid line
  shift
  before=$(reported_count)
  chromium "${flags[@]}" "$@" "$url" 2>>"$scratch/chromium.log" &
  chromium_pid=$!
  for _ in $(seq 600); do
    while [ "$(page_lines "$before" | wc -l)" -gt "$seen" ]; do
      seen=$((seen + 1))
      line=$(page_lines "$before" | sed -n "${seen}p")
      ! declare -F on_report >/dev/null || on_report "$line" >&2
    done
    page_lines "$before" | grep -qx done && break
    sleep 0.1
  done
  kill "$chromium_pid"; wait "$chromium_pid" 2>/dev/null
  page_lines "$before"
}
# dump URL [FLAG...]: the DOM of what Chromium shows at URL.
dump() {
  local url=$1
  shift
  chromium_flags
  timeout 60 chromium "${flags[@]}" --dump-dom "$@" "$url" 2>>"$scratch/chromium.log"
}
