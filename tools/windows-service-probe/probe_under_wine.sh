#!/usr/bin/env bash
# The probe under Wine, in a network namespace of its own with loopback alone:
# it imports only Windows' own DLLs, answers one HTTP request on 127.0.0.1 and
# prints the versions of libmicrohttpd, libmosquitto and OpenSSL.
# Usage: probe_under_wine.sh LOADER OBJDUMP PROBE.exe WORK-DIR
set -uo pipefail
loader=$1 objdump=$2 probe=$3 work=$4
fail() { echo "FAILED: $*" >&2; exit 1; }
source "$(dirname "$0")/wine_session.sh"

# Windows' own DLLs, the C runtime included.
check_imports "$objdump" "$probe" "ADVAPI32.DLL BCRYPT.DLL CRYPT32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL WS2_32.DLL"
use_wine_prefix "$work"

# The port is the namespace's own: nothing else listens there.
port=8099
rm -f "$work/probe.out" "$work/probe.err" "$work/answer"
unshare -n bash -c '
  ip link set lo up || exit 3
  "$1" "$2" "$3" </dev/null >"$4/probe.out" 2>"$4/probe.err" &
  probe=$!
  for _ in $(seq 300); do
    curl -s --max-time 5 -o "$4/answer" "http://127.0.0.1:$3/probe" && break
    kill -0 $probe 2>/dev/null || break
    sleep 0.1
  done
  wait $probe
  rc=$?
  wineserver -k 2>/dev/null
  exit $rc
' probe "$loader" "$(realpath "$probe")" "$port" "$work"
rc=$?
cat "$work/probe.out"
[ $rc = 0 ] || { cat "$work/probe.err" >&2; fail "the probe exited $rc"; }
grep -q '^libmosquitto 2\.' "$work/probe.out" || fail "no libmosquitto version"
grep -q 'OpenSSL 3\.' "$work/probe.out" || fail "no OpenSSL version"
grep -q '^libmicrohttpd 0\.9\.75 listening on 127\.0\.0\.1:' "$work/probe.out" || fail "libmicrohttpd did not listen"
[ "$(cat "$work/answer" 2>/dev/null)" = '{"probe":"answered"}' ] || fail "curl got: $(cat "$work/answer" 2>/dev/null)"
echo "ok: answered over HTTP under Wine"
