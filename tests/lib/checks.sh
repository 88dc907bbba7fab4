# The checks of the suites' shell scripts, one dialect for all of them. Every
# check prints one line, "ok: NAME" or "FAILED: NAME: what differed", and the
# script goes on to its next check; finish ends the script, with 0 when no
# check failed. Source it from a bash script.
#
#   check NAME EXPECTED ACTUAL   the two texts are equal (texts of several lines: a diff)
#   check_match NAME ERE ACTUAL  ACTUAL, as a whole, matches the extended regular expression
#   check_true NAME COMMAND...   COMMAND succeeds (its output is shown when it does not)
#   pass NAME, fail NAME WHY     a check that the script works out itself
#   skip NAME WHY                a check that cannot run here
#   give_up WHY                  ends the script now, failed: nothing after this can run
#   finish                       prints "N passed, M failed" and ends the script
#
# The suites' helpers report in lines of a word and key=value fields
# ("window class=PELVANOUTPUTCLASS title=PELVAN_OUTPUT x=0 y=0 width=570 ..."):
#   fields LINE KEY...           the values of the KEYs in LINE, in that order, one
#                                blank between them ("-" for a key it lacks)
#   ere_quote TEXT               TEXT as an extended regular expression that matches it alone

checks_passed=0
checks_failed=0

pass() { checks_passed=$((checks_passed + 1)); echo "ok: $1"; }
fail() { checks_failed=$((checks_failed + 1)); echo "FAILED: $1${2:+: $2}"; }
skip() { echo "skipped: $1: $2"; }

check() {
  if [ "$2" == "$3" ]; then
    pass "$1"
  elif [[ "$2$3" == *$'\n'* ]]; then
    fail "$1" "expected (<) and got (>):
$(diff <(printf '%s\n' "$2") <(printf '%s\n' "$3"))"
  else
    fail "$1" "expected [$2], got [$3]"
  fi
}

check_match() {
  local pattern="^($2)\$"
  if [[ "$3" =~ $pattern ]]; then pass "$1"; else fail "$1" "[$3] does not match [$2]"; fi
}

check_true() {
  local name=$1 output
  shift
  if output=$("$@" 2>&1); then pass "$name"; else fail "$name" "$* failed: $output"; fi
}

give_up() {
  fail "$1"
  finish
}

finish() {
  echo "$checks_passed passed, $checks_failed failed"
  [ "$checks_failed" -eq 0 ]
  exit
}

fields() {
  local line=$1 key word value values=()
  shift
  for key in "$@"; do
    value=-
    for word in $line; do
      if [[ "$word" == "$key="* ]]; then value=${word#*=}; break; fi
    done
    values+=("$value")
  done
  echo "${values[*]}"
}

ere_quote() { printf '%s' "$1" | sed 's/[][\.*^$(){}?+|/]/\\&/g'; }
