#!/usr/bin/env bash
# Stands in for pelvan-serve where the serve suite starts it
# (PELVAN_SERVE_PROGRAM): runs pelvan-serve.exe under Wine with the same
# arguments, so that the suite's cases run unchanged against the Windows
# build. Each testbed (UMOCKDEV_DIR) gets a Wine session of its own, begun
# inside it, so that Wine's HID bus sees its emulated units; the session
# waits until Wine lists as many HID interfaces of each vendor as the
# testbed has hidraw nodes. What the suite sends the service maps to
# Windows: SIGTERM and SIGINT become Ctrl+C. Its standard error comes out
# with Unix line ends.
#
# Environment: WINE_SERVE_LOADER (wine or wine64), WINE_SERVE_EXE,
# WINE_SERVE_LIST_HID (list_hid.exe), WINE_SERVE_WORK (kept between starts),
# WINEPREFIX.
set -u
: "${WINE_SERVE_LOADER:?}" "${WINE_SERVE_EXE:?}" "${WINE_SERVE_LIST_HID:?}" "${WINE_SERVE_WORK:?}" "${WINEPREFIX:?}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
session_file=$WINE_SERVE_WORK/session

# begin_session: a new Wine session in this testbed, its first program
# listing HID interfaces; false unless within 20 s Wine lists each vendor's
# units that the testbed has (`short` says how many it lists). Wine's
# server and services outlive this script: none of them holds the lock. The
# first program has no pipe for standard output: Wine's services inherit it
# and would hold it open.
begin_session() {
  local vendors count vendor vid
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1 9>&-
  # Wine lists two HID devices of its own beside the units, so each
  # vendor's are counted apart.
  vendors=$(for node in /sys/class/hidraw/*; do
              [ -e "$node" ] && basename "$(readlink -f "$node/device")" | cut -d: -f2
            done | sort | uniq -c)
  if [ -z "$vendors" ]; then
    timeout 30 "$WINE_SERVE_LOADER" "$WINE_SERVE_LIST_HID" </dev/null >/dev/null 2>&1 9>&-
    return 0
  fi
  while read -r count vendor; do
    vid=vid_$(printf '%s' "$vendor" | tr A-F a-f)
    timeout 40 "$WINE_SERVE_LOADER" "$WINE_SERVE_LIST_HID" --wait-for "$count" "$vid" 20 </dev/null \
      >"$WINE_SERVE_WORK/listed" 2>&1 9>&- && continue
    short="Wine lists $(grep -c "$vid" "$WINE_SERVE_WORK/listed") of $count units of $vid"
    return 1
  done <<<"$vendors"
}

exec 9>"$WINE_SERVE_WORK/session.lock"
flock 9
if [ "$(cat "$session_file" 2>/dev/null)" != "${UMOCKDEV_DIR:-none}" ]; then
  # Beside other suites, Wine's HID bus may take many seconds to list
  # sixteen units, and now and then it never lists one of them (3 sessions
  # in 20 runs of the serve suite, four at a time beside CPU hogs: about one
  # in 500). Then the session is begun again, up to three times.
  for attempt in 1 2 3; do
    short=
    begin_session && break
  done
  [ -z "$short" ] || echo "serve_exe_under_wine.sh: $short" >&2
  echo "${UMOCKDEV_DIR:-none}" >"$session_file"
fi
exec 9>&-

# A state directory is given as a Unix path, which Windows does not count as
# absolute: it goes as the same folder on Wine's drive Z: (the root), and the
# log names it as the suite gave it.
arguments=() shown=()
while [ $# -gt 0 ]; do
  word=$1 value=
  case $word in
    --state-directory=/*) value=${word#*=} word=--state-directory ;;
    --state-directory) [ $# -gt 1 ] && [[ $2 == /* ]] && { value=$2; shift; } ;;
  esac
  if [ -n "$value" ]; then
    arguments+=("$word" "Z:${value//\//\\}")
    shown+=(-e "s|Z:$(printf '%s' "${value//\//\\}" | sed 's/[][\\.*^$|]/\\&/g')|$(printf '%s' "$value" | sed 's/[&|\\]/\\&/g')|g")
  else
    arguments+=("$word")
  fi
  shift
done
set -- "${arguments[@]}"

# The emulation's preload belongs to the session's device host, not to the
# service (and a 32-bit loader cannot take the 64-bit library).
# It ends with this script, should the suite kill the script.
# Its standard error goes through the filter, which this script waits for
# (bash's plain `wait` does not): a line written just before a quick exit,
# as a refused start's, reaches the caller before the exit status does.
exec {errors}> >(sed -u -e 's/\r$//' "${shown[@]}" >&2)
filter=$!
setpriv --pdeathsig KILL -- env -u LD_PRELOAD "$WINE_SERVE_LOADER" "$WINE_SERVE_EXE" "$@" </dev/null 2>&$errors &
child=$!
exec {errors}>&-
trap 'kill -INT "$child" 2>/dev/null' TERM INT
while :; do
  wait "$child"
  status=$?
  kill -0 "$child" 2>/dev/null || break
done
while kill -0 "$filter" 2>/dev/null; do wait "$filter"; done
exit "$status"
