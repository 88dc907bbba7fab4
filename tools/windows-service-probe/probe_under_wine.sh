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
[ "${WINE_IN_OWN_NAMESPACE:-}" = 1 ] ||
  check_imports "$objdump" "$probe" "ADVAPI32.DLL BCRYPT.DLL CRYPT32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL WS2_32.DLL"
in_own_namespace "$work" "$loader" "$objdump" "$(realpath "$probe")" "$work"

# The port is the namespace's own: nothing else listens there.
port=8099
rm -f "$work/probe.out" "$work/probe.err" "$work/answer"
"$loader" "$probe" "$port" </dev/null >"$work/probe.out" 2>"$work/probe.err" &
pid=$!
for _ in $(seq 300); do
  curl -s --max-time 5 -o "$work/answer" "http://127.0.0.1:$port/probe" && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
wait $pid
rc=$?
cat "$work/probe.out"
[ $rc = 0 ] || { cat "$work/probe.err" >&2; fail "the probe exited $rc"; }
grep -q '^libmosquitto 2\.' "$work/probe.out" || fail "no libmosquitto version"
grep -q 'OpenSSL 3\.' "$work/probe.out" || fail "no OpenSSL version"
grep -q '^libmicrohttpd 0\.9\.75 listening on 127\.0\.0\.1:' "$work/probe.out" || fail "libmicrohttpd did not listen"
[ "$(cat "$work/answer" 2>/dev/null)" = '{"probe":"answered"}' ] || fail "curl got: $(cat "$work/answer" 2>/dev/null)"
echo "ok: answered over HTTP under Wine"
