# How each browser script starts: run_in_testbed SCRIPT [ARG...] runs the
# script again inside one testbed run with one unit (0x261), the service
# under the testbed's preload and Chromium and the page servers without it,
# with the unit's writes recorded in "$scratch/records", and checks that the
# session's own checks passed. Source it after tests/lib/checks.sh; set
# `testbed` and `scratch` first. Inside, PELVAN_BROWSER_INSIDE is 1.
run_in_testbed() {
  rm -rf "$scratch" && mkdir -p "$scratch"
  PELVAN_BROWSER_INSIDE=1 "$testbed" --hid 10f7:0261 --no-preload --timeout 240 --records "$scratch/records" \
    -- bash "$@"
  check "the browser session's checks pass" 0 "$?"
}
