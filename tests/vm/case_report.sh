#!/usr/bin/env bash
# One case of a boot: prints its report and passes when the case did.
# Usage: case_report.sh RESULTS_DIR CASE
results=$1 case=$2
if [ ! -f "$results/$case.status" ]; then
  echo "the case did not run (see $results/session.log)" >&2
  cat "$results/session.log" 2>/dev/null
  exit 1
fi
cat "$results/$case.log"
exit "$(cat "$results/$case.status")"
