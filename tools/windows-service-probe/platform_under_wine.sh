#!/usr/bin/env bash
# pelvan-serve.exe's platform parts under Wine, through the platform probe,
# in a network namespace of its own with loopback alone and one Wine session
# held by `wineserver -p`:
#   - it imports only Windows' own DLLs;
#   - --install-service registers pelvan-serve (a second time: refused);
#     with its port taken it stops with status 1 and says why in its log;
#     `sc start`, `sc query` until RUNNING, it answers over HTTP; a reload
#     (paramchange) and `sc stop` reach it and are logged in its file under
#     ProgramData; the next Wine session starts it again (start at boot);
#     --remove-service stops and removes it;
#   - a second listener on its port exits 1 with one line (10048);
#   - in a console Ctrl+C stops it, logged to standard error;
#   - the token file: private (0600 seen through Wine) read; open to Everyone
#     or granted to BUILTIN\Users refused with one line; a folder refused;
#   - the durable replace of a file, the machine tag, and a connection held
#     on a second handle (the MQTT client's stop).
# Usage: platform_under_wine.sh LOADER OBJDUMP PROBE.exe WORK-DIR
set -uo pipefail
loader=$1 objdump=$2 probe=$3 work=$4
fail() { echo "FAILED: $*" >&2; exit 1; }
source "$(dirname "$0")/wine_session.sh"

[ "${WINE_IN_OWN_NAMESPACE:-}" = 1 ] ||
  check_imports "$objdump" "$probe" "ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL SHELL32.DLL WS2_32.DLL"
in_own_namespace "$work" "$loader" "$objdump" "$(realpath "$probe")" "$work"

port=8101
drive=$WINEPREFIX/drive_c
log=$drive/ProgramData/pelvan-serve/pelvan-serve.log
run() { "$loader" "$probe" "$@" </dev/null; }
# Polls `sc query` (sc start and sc stop do not wait) until STATE is $1.
wait_state() {
  for _ in $(seq 150); do
    "$loader" sc query pelvan-serve </dev/null 2>/dev/null | grep -q "STATE.*$1" && return 0
    sleep 0.2
  done
  "$loader" sc query pelvan-serve </dev/null >&2
  fail "pelvan-serve did not reach $1"
}
answers() { [ "$(curl -s --max-time 5 "http://127.0.0.1:$port/")" = "probe serving" ]; }
# A Windows program's text, without its carriage returns.
text() { tr -d '\r' <"$1"; }
one_line() { # FILE PATTERN: the file is exactly one line, matching
  [ "$(text "$1" | wc -l)" = 1 ] && text "$1" | grep -Eq "$2" || { cat "$1" >&2; fail "expected one line like: $2"; }
}

wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null' EXIT
run machine-tag >"$work/first.out" 2>&1 || { cat "$work/first.out" >&2; fail "machine-tag"; }
text "$work/first.out" | grep -Eq '^machine tag: [0-9a-f]{8}$' || fail "machine tag: $(cat "$work/first.out")"
echo "ok: $(text "$work/first.out")"

out=$work/out err=$work/err
run durable 'C:\ProgramData\platform-durable.txt' >"$out" 2>"$err" || { cat "$err" >&2; fail "durable replace"; }
[ ! -e "$drive/ProgramData/platform-durable.txt.new" ] || fail "the .new file was left"
echo "ok: $(text "$out")"

run held-connection >"$out" 2>"$err" || { cat "$err" >&2; fail "held connection"; }
echo "ok: $(text "$out")"

# The token file.
token=$drive/platform-token
printf 'abcdefghijklmnopqrstuvwxyz\n' >"$token"
chmod 600 "$token"
run token 'C:\platform-token' >"$out" 2>"$err" || { cat "$err" >&2; fail "a private token file was refused"; }
chmod 644 "$token"
run token 'C:\platform-token' >"$out" 2>"$err" && fail "a token file open to Everyone was read"
one_line "$err" '^pelvan-serve: the token file C:\\platform-token may be read or changed by Everyone: only its owner, Administrators and SYSTEM may \(icacls '
chmod 600 "$token"
run open-to-users 'C:\platform-token' 2>"$err" || { cat "$err" >&2; fail "open-to-users"; }
run token 'C:\platform-token' >"$out" 2>"$err" && fail "a token file granted to Users was read"
one_line "$err" 'may be read or changed by .*: only its owner, Administrators and SYSTEM may'
run token 'C:\windows' >"$out" 2>"$err" && fail "a folder was read as the token file"
one_line "$err" '^pelvan-serve: the token file C:\\windows is not a regular file$'
echo "ok: the token file's access list checked"

# The service.
rm -f "$log"
run --remove-service >/dev/null 2>&1
run --install-service "$port" >"$out" 2>"$err" || { cat "$err" >&2; fail "--install-service"; }
run --install-service "$port" >"$out" 2>"$err" && fail "a second --install-service succeeded"
one_line "$err" '^pelvan-serve: cannot install the service pelvan-serve: it is installed already'
# Its port taken by a console run: the service stops at once with status 1,
# the reason in its log.
"$loader" "$probe" "$port" </dev/null >"$work/holder.out" 2>"$work/holder.err" &
holder=$!
for _ in $(seq 150); do answers && break; kill -0 $holder 2>/dev/null || break; sleep 0.2; done
answers || { cat "$work/holder.err" >&2; fail "the console run does not answer"; }
"$loader" sc start pelvan-serve </dev/null >/dev/null 2>&1
wait_state STOPPED
"$loader" sc query pelvan-serve </dev/null | grep -q 'SERVICE_EXIT_CODE *: 1 ' || fail "the service's status is not 1"
text "$log" | grep -Eq "^[0-9-]{10} [0-9:.]{12} cannot listen on 127\.0\.0\.1:$port: Address already in use \(error 10048\)$" ||
  { cat "$log" >&2; fail "the log does not say the port is taken"; }
kill -INT $holder
wait $holder || fail "the console run ended with $?"
echo "ok: with its port taken the service stops with status 1, as its log says"

"$loader" sc start pelvan-serve </dev/null >/dev/null 2>&1
wait_state RUNNING
answers || fail "the service does not answer"
echo "ok: installed, started with sc start, RUNNING, answering"

run "$port" >"$out" 2>"$err" && fail "a second listener on port $port started"
one_line "$err" "^pelvan-serve: cannot listen on 127\.0\.0\.1:$port: Address already in use \(error 10048\)$"
echo "ok: $(text "$err")"

run reload 2>"$err" || { cat "$err" >&2; fail "reload"; }
"$loader" sc stop pelvan-serve </dev/null >/dev/null 2>&1
wait_state STOPPED
"$loader" sc query pelvan-serve </dev/null | grep -q 'WIN32_EXIT_CODE *: 0 ' || fail "the service stopped with an error"
answers && fail "the stopped service still answers"
for line in 'started, listening on 127\.0\.0\.1:' 'reloading \(paramchange\)' 'stopping \(a stop from the service manager\)$' 'stopped$'; do
  text "$log" | grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12} $line" || { cat "$log" >&2; fail "the log lacks: $line"; }
done
echo "ok: reloaded and stopped through the service manager, as its log says"

# The next session starts it by itself.
wineserver -k
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
run machine-tag >"$work/first.out" 2>&1
wait_state RUNNING
answers || fail "the service started at boot does not answer"
echo "ok: started again by the next Wine session"

run --remove-service >"$out" 2>"$err" || { cat "$err" >&2; fail "--remove-service"; }
answers && fail "the removed service still answers"
"$loader" sc query pelvan-serve </dev/null >/dev/null 2>&1 && fail "sc query still finds pelvan-serve"
run --remove-service >"$out" 2>"$err" && fail "a second --remove-service succeeded"
one_line "$err" '^pelvan-serve: cannot remove the service pelvan-serve: it is not installed$'
echo "ok: --remove-service stopped and removed it"

# In a console: Ctrl+C (Wine turns SIGINT into it).
"$loader" "$probe" "$port" </dev/null >"$out" 2>"$err" &
console=$!
for _ in $(seq 150); do answers && break; kill -0 $console 2>/dev/null || break; sleep 0.2; done
answers || { cat "$err" >&2; fail "the console run does not answer"; }
kill -INT $console
wait $console
rc=$?
[ $rc = 0 ] || { cat "$err" >&2; fail "Ctrl+C: exit $rc"; }
text "$err" | grep -q '^pelvan-serve: stopping (Ctrl+C)$' && text "$err" | grep -q '^pelvan-serve: stopped$' ||
  { cat "$err" >&2; fail "Ctrl+C was not logged on standard error"; }
echo "ok: Ctrl+C stops the console run, exit 0"
