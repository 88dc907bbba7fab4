#!/usr/bin/env bash
# pelvan-serve.exe itself as a Windows service and with Windows' paths, under
# Wine, in a network namespace of its own with loopback alone and one Wine
# session held by `wineserver -p`:
#   - --state-directory takes a drive's path or a UNC name; a relative one,
#     C:state and \state are refused with one line, exit 2; the exe starts
#     and answers with C:\...;
#   - --install-service with relative --token-file and --config names them
#     against the current folder (the service manager starts it elsewhere):
#     started with `sc start`, it reads that token;
#   - its port taken, the service stops with status 1 (an error exit code, so
#     that the manager's failure actions count it), the one line in its log.
# Usage: exe_service_under_wine.sh LOADER PELVAN-SERVE.exe WORK-DIR
set -uo pipefail
loader=$1 exe=$2 work=$3
fail() { echo "FAILED: $*" >&2; exit 1; }
source "$(dirname "$0")/wine_session.sh"

if [ "${EXE_IN_NAMESPACE:-}" != 1 ]; then
  use_wine_prefix "$work"
  EXE_IN_NAMESPACE=1 unshare -n bash "$0" "$loader" "$(realpath "$exe")" "$work"
  rc=$?
  wineserver -k 2>/dev/null
  exit $rc
fi

ip link set lo up || fail "no loopback in the namespace"
port=8102
drive=$WINEPREFIX/drive_c
log=$drive/ProgramData/pelvan-serve/pelvan-serve.log
out=$work/out err=$work/err
run() { "$loader" "$exe" "$@" </dev/null; }
text() { tr -d '\r' <"$1"; }
status() { curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$@" "http://127.0.0.1:$port/v1/units"; }
wait_answer() { # PID: until it answers, or the process has ended
  for _ in $(seq 150); do [ "$(status)" != 000 ] && return 0; kill -0 "$1" 2>/dev/null || return 1; sleep 0.2; done
  return 1
}
wait_state() {
  for _ in $(seq 150); do
    "$loader" sc query pelvan-serve </dev/null 2>/dev/null | grep -q "STATE.*$1" && return 0
    sleep 0.2
  done
  "$loader" sc query pelvan-serve </dev/null >&2
  fail "pelvan-serve did not reach $1"
}

wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null' EXIT
run --version >"$out" 2>&1 || { cat "$out" >&2; fail "--version"; }

# --state-directory: what Windows counts as absolute (the options are read
# before --version is answered).
for dir in 'C:\pelvan\state' 'c:/pelvan/state' '\\server\share\state' '//server/share'; do
  run --state-directory "$dir" --version >"$out" 2>"$err" || { cat "$err" >&2; fail "--state-directory $dir refused"; }
done
for dir in 'state' 'C:state' '\state' '/state' ''; do
  run --state-directory "$dir" --version >"$out" 2>"$err"
  rc=$?
  [ $rc = 2 ] && [ "$(text "$err")" = "pelvan-serve: --state-directory needs an absolute folder name" ] ||
    { cat "$err" >&2; fail "--state-directory '$dir': exit $rc"; }
done
echo "ok: --state-directory takes C:\\..., c:/... and \\\\server\\share, refuses state, C:state, \\state, /state"

mkdir -p "$drive/pelvan/state"
"$loader" "$exe" --listen "127.0.0.1:$port" --state-directory 'C:\pelvan\state' </dev/null >"$out" 2>"$err" &
console=$!
wait_answer $console || { cat "$err" >&2; fail "the exe with --state-directory C:\\pelvan\\state does not answer"; }
kill -INT $console
wait $console || { cat "$err" >&2; fail "the console run ended with $?"; }
echo "ok: started with --state-directory C:\\pelvan\\state, answered, stopped"

# Installed from C:\pelvan with file names relative to it.
token=abcdefghijklmnopqrstuvwxyz
printf '%s\n' "$token" >"$drive/pelvan/token.txt"
chmod 600 "$drive/pelvan/token.txt"
printf 'allow-origin = ["http://a.example"]\n' >"$drive/pelvan/pelvan.toml"
run --remove-service >/dev/null 2>&1
rm -f "$log"
(cd "$drive/pelvan" &&
  run --install-service --listen "127.0.0.1:$port" --token-file token.txt --config=pelvan.toml >"$out" 2>"$err") ||
  { cat "$err" >&2; fail "--install-service"; }
image=$("$loader" reg query 'HKLM\System\CurrentControlSet\Services\pelvan-serve' /v ImagePath </dev/null | tr -d '\r')
[[ $image == *' --token-file C:\pelvan\token.txt '* && $image == *' --config C:\pelvan\pelvan.toml'* ]] ||
  fail "the installed command line: $image"
"$loader" sc start pelvan-serve </dev/null >/dev/null 2>&1
wait_state RUNNING
[ "$(status)" = 401 ] && [ "$(status -H "Authorization: Bearer $token")" = 200 ] ||
  { cat "$log" >&2; fail "the service does not take the token of C:\\pelvan\\token.txt"; }
"$loader" sc stop pelvan-serve </dev/null >/dev/null 2>&1
wait_state STOPPED
echo "ok: installed from C:\\pelvan, token.txt and pelvan.toml named as C:\\pelvan\\..., its token taken"

# Its port taken by a console run: the service stops with status 1, and its
# log says why.
"$loader" "$exe" --listen "127.0.0.1:$port" </dev/null >"$work/holder.out" 2>"$work/holder.err" &
holder=$!
wait_answer $holder || { cat "$work/holder.err" >&2; fail "the console run does not answer"; }
"$loader" sc start pelvan-serve </dev/null >/dev/null 2>&1
wait_state STOPPED
"$loader" sc query pelvan-serve </dev/null | tr -d '\r' >"$out"
grep -q 'WIN32_EXIT_CODE *: 1066 ' "$out" && grep -q 'SERVICE_EXIT_CODE *: 1 ' "$out" ||
  { cat "$out" >&2; fail "the failed start's exit codes"; }
text "$log" | grep -Eq "^[0-9-]{10} [0-9:.]{12} cannot listen on 127\.0\.0\.1:$port: Address already in use \(error 10048\)$" ||
  { cat "$log" >&2; fail "the log does not say the port is taken"; }
kill -INT $holder
wait $holder || fail "the console run ended with $?"
echo "ok: with its port taken the service stops with exit code 1066 (its own: 1), as its log says"

run --remove-service >"$out" 2>"$err" || { cat "$err" >&2; fail "--remove-service"; }
