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
#     that the manager's failure actions count it), the one line in its log;
#   - file and folder names in Korean, which the prefix's ANSI code page
#     lacks, for --config, --token-file and --state-directory, in a console
#     and installed as a service, the configuration file's relative
#     token-file taken from its folder, the log and the error lines naming
#     them as they are (UTF-8 in a file);
#   - --mqtt-ca naming a CA file in that folder, under an English and a
#     Korean locale: connected over TLS to a mosquitto broker (in the
#     namespace) that the CA vouches for; a name that libmosquitto would
#     read as another refused at start, exit 2.
# Usage: exe_service_under_wine.sh LOADER PELVAN-SERVE.exe WORK-DIR
set -uo pipefail
loader=$1 exe=$2 work=$3
fail() { echo "FAILED: $*" >&2; exit 1; }
source "$(dirname "$0")/wine_session.sh"

in_own_namespace "$work" "$loader" "$(realpath "$exe")" "$work"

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
# wait_query PATTERN WHAT: until sc query's answer has a line matching PATTERN.
wait_query() {
  for _ in $(seq 150); do
    "$loader" sc query pelvan-serve </dev/null 2>/dev/null | tr -d '\r' | grep -q "$1" && return 0
    sleep 0.2
  done
  "$loader" sc query pelvan-serve </dev/null >&2
  fail "pelvan-serve did not reach $2"
}
wait_state() { wait_query "STATE.*$1" "$1"; }

wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null' EXIT
run --version >"$out" 2>&1 || { cat "$out" >&2; fail "--version"; }
# A service that an earlier run which failed left installed starts with the
# session (start= auto) and holds the port: removed first.
run --remove-service >/dev/null 2>&1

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

# A folder named in Korean: the command line's names reach the files whole.
named='C:\경광등' named_unix=$drive/경광등
rm -rf "$named_unix" && mkdir -p "$named_unix/state"
token=abcdefghijklmnopqrstuvwxyz
printf '%s\n' "$token" >"$named_unix/token.txt"
chmod 600 "$named_unix/token.txt"
printf 'token-file = "token.txt"\n[scenes]\noff = "reset"\n' >"$named_unix/pelvan.toml"
"$loader" "$exe" --listen "127.0.0.1:$port" --config "$named\pelvan.toml" --token-file "$named\token.txt" \
  --state-directory "$named\state" </dev/null >"$out" 2>"$err" &
console=$!
wait_answer $console || { cat "$err" >&2; fail "the exe with names in $named does not answer"; }
[ "$(status)" = 401 ] && [ "$(status -H "Authorization: Bearer $token")" = 200 ] ||
  { cat "$err" >&2; fail "the exe does not take the token of $named\\token.txt"; }
[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 -X PUT -H "Authorization: Bearer $token" \
  -d '{"unit":"0x261","scene":"off"}' "http://127.0.0.1:$port/v1/signals/named")" = 200 ] ||
  { cat "$err" >&2; fail "a signal with the state in $named\\state"; }
kill -INT $console
wait $console || { cat "$err" >&2; fail "the console run ended with $?"; }
[ -s "$named_unix/state/signals.json" ] || fail "no signals.json in $named\\state"
text "$err" | grep -qxF "pelvan-serve: settings from $named\pelvan.toml" ||
  { cat "$err" >&2; fail "standard error does not name $named\\pelvan.toml as it is"; }
echo "ok: --config, --token-file and --state-directory in $named: its token taken, its state kept, named as they are"

# The error line names the file as it is, in UTF-8 on a redirected standard error.
run --listen "127.0.0.1:$port" --token-file "$named\없는.txt" >"$out" 2>"$err"
rc=$?
[ $rc = 1 ] && text "$err" | grep -qF "pelvan-serve: cannot read the token file $named\없는.txt: " ||
  { cat "$err" >&2; fail "a missing $named\\없는.txt: exit $rc"; }
echo "ok: a missing $named\\없는.txt: exit 1, the line names it in UTF-8"
# To a console the line goes in UTF-16, whatever the console's code page:
# Wine's console for a terminal (script's) shows it in the terminal's UTF-8.
LC_ALL=C.UTF-8 SHOWN_LOADER=$loader SHOWN_EXE=$exe SHOWN_FILE="$named\없는.txt" SHOWN_LISTEN="127.0.0.1:$port" \
  timeout 60 script -qec 'exec "$SHOWN_LOADER" "$SHOWN_EXE" --listen "$SHOWN_LISTEN" --token-file "$SHOWN_FILE"' \
  /dev/null </dev/null >"$out" 2>&1
rc=$?
[ $rc = 1 ] && grep -aqF "pelvan-serve: cannot read the token file $named\없는.txt: " "$out" ||
  { cat -v "$out" >&2; fail "a missing $named\\없는.txt in a console: exit $rc"; }
echo "ok: in a console the same line shows $named\\없는.txt"

# An mqtts:// broker vouched for by a CA file in the Korean folder. The MQTT
# library checks the file with the C runtime's fopen, in the ANSI code page:
# under an English locale (1252, without these letters) the exe gives it the
# file's 8.3 name, under a Korean one (949) the name in that code page. The
# TLS library must then read the same file, or the handshake fails.
broker=$work/broker mqtt_port=8883 ca_file="$named\인증서.pem"
rm -rf "$broker" && mkdir -p "$broker"
printf 'subjectAltName=IP:127.0.0.1\n' >"$broker/server.ext"
{ openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$broker/ca.key" \
    -out "$broker/ca.crt" -days 2 -subj '/CN=pelvan probe CA' &&
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$broker/server.key" \
    -out "$broker/server.csr" -subj /CN=127.0.0.1 &&
  openssl x509 -req -in "$broker/server.csr" -CA "$broker/ca.crt" -CAkey "$broker/ca.key" -CAcreateserial \
    -out "$broker/server.crt" -days 2 -extfile "$broker/server.ext"
} >"$broker/openssl.log" 2>&1 || { cat "$broker/openssl.log" >&2; fail "making the broker's certificates"; }
cp "$broker/ca.crt" "$named_unix/인증서.pem"
# localedef warns about the locale's own sources; the result is complete.
mkdir -p "$work/locale"
localedef -i ko_KR -f UTF-8 "$work/locale/ko_KR.UTF-8" >/dev/null 2>&1 ||
  [ -f "$work/locale/ko_KR.UTF-8/LC_CTYPE" ] || fail "cannot build the ko_KR.UTF-8 locale"
{ [ "$(id -u)" != 0 ] || echo "user root"
  printf 'listener %s 127.0.0.1\nallow_anonymous true\nlog_dest stderr\n' "$mqtt_port"
  printf 'cafile %s\ncertfile %s\nkeyfile %s\n' "$broker/ca.crt" "$broker/server.crt" "$broker/server.key"
} >"$broker/mosquitto.conf"
mosquitto -c "$broker/mosquitto.conf" >"$broker/mosquitto.log" 2>&1 &
broker_pid=$!
trap 'kill $broker_pid 2>/dev/null; wineserver -k 2>/dev/null' EXIT
for _ in $(seq 50); do (: </dev/tcp/127.0.0.1/$mqtt_port) 2>/dev/null && break; sleep 0.1; done
# connects_with_ca LOCALE ENVIRONMENT...: the exe, run with ENVIRONMENT,
# connects to the broker with --mqtt-ca $ca_file, and stops.
connects_with_ca() {
  local locale=$1 console
  shift
  env "$@" "$loader" "$exe" --listen "127.0.0.1:$port" --mqtt "mqtts://127.0.0.1:$mqtt_port" --mqtt-ca "$ca_file" \
    </dev/null >"$out" 2>"$err" &
  console=$!
  for _ in $(seq 150); do
    text "$err" | grep -qF "connected to the MQTT broker mqtts://127.0.0.1:$mqtt_port " && break
    kill -0 $console 2>/dev/null || break
    sleep 0.2
  done
  text "$err" | grep -qF "pelvan-serve: connected to the MQTT broker mqtts://127.0.0.1:$mqtt_port " ||
    { cat "$err" "$broker/mosquitto.log" >&2; fail "no TLS connection with --mqtt-ca $ca_file under $locale"; }
  kill -INT $console
  wait $console || { cat "$err" >&2; fail "the run with --mqtt-ca $ca_file under $locale ended with $?"; }
  echo "ok: --mqtt-ca $ca_file under $locale: connected over TLS to a broker that this CA vouches for"
}
connects_with_ca "an English locale" LC_ALL=C.UTF-8
connects_with_ca "a Korean locale" LC_ALL=ko_KR.UTF-8 LOCPATH="$work/locale"
# A name the MQTT library would take for another (it expands %PATH%) and
# that has no other: refused at start, exit 2, the line saying what to do.
cp "$broker/ca.crt" "$named_unix/%PATH%.pem"
run --listen "127.0.0.1:$port" --mqtt "mqtts://127.0.0.1:$mqtt_port" --mqtt-ca "$named\%PATH%.pem" >"$out" 2>"$err"
rc=$?
[ $rc = 2 ] && text "$err" | grep -qF "pelvan-serve: the TLS library cannot be given the MQTT certificate file $named\%PATH%.pem: " &&
  text "$err" | grep -qF "copy it to a folder and a file named in English letters" ||
  { cat "$err" >&2; fail "--mqtt-ca $named\\%PATH%.pem: exit $rc"; }
echo "ok: --mqtt-ca $named\\%PATH%.pem: exit 2, one line that says what to do"

# serve_installed_with_token TOKEN-FILE: starts the installed service, which
# must refuse a request without the token and take one with it, and stops it.
serve_installed_with_token() {
  "$loader" sc start pelvan-serve </dev/null >/dev/null 2>&1
  wait_state RUNNING
  [ "$(status)" = 401 ] && [ "$(status -H "Authorization: Bearer $token")" = 200 ] ||
    { cat "$log" >&2; fail "the service does not take the token of $1"; }
  "$loader" sc stop pelvan-serve </dev/null >/dev/null 2>&1
  wait_state STOPPED
}

# Installed from C:\pelvan with file names relative to it.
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
serve_installed_with_token "C:\\pelvan\\token.txt"
echo "ok: installed from C:\\pelvan, token.txt and pelvan.toml named as C:\\pelvan\\..., its token taken"

# Its port taken by a console run: the service stops with status 1, and its
# log says why.
"$loader" "$exe" --listen "127.0.0.1:$port" </dev/null >"$work/holder.out" 2>"$work/holder.err" &
holder=$!
wait_answer $holder || { cat "$work/holder.err" >&2; fail "the console run does not answer"; }
"$loader" sc start pelvan-serve </dev/null >/dev/null 2>&1
# Its exit code, not the state alone: STOPPED may still be the stop before.
wait_query 'WIN32_EXIT_CODE *: 1066 ' "the failed start's exit code 1066"
"$loader" sc query pelvan-serve </dev/null | tr -d '\r' >"$out"
grep -q 'WIN32_EXIT_CODE *: 1066 ' "$out" && grep -q 'SERVICE_EXIT_CODE *: 1 ' "$out" ||
  { cat "$out" >&2; fail "the failed start's exit codes"; }
text "$log" | grep -Eq "^[0-9-]{10} [0-9:.]{12} cannot listen on 127\.0\.0\.1:$port: Address already in use \(error 10048\)$" ||
  { cat "$log" >&2; fail "the log does not say the port is taken"; }
kill -INT $holder
wait $holder || fail "the console run ended with $?"
echo "ok: with its port taken the service stops with exit code 1066 (its own: 1), as its log says"

run --remove-service >"$out" 2>"$err" || { cat "$err" >&2; fail "--remove-service"; }

# Installed from the Korean folder with a relative --config, whose own
# relative token-file the service, started in C:\windows\system32, takes
# from the file's folder; the log names the folders as they are.
rm -f "$log"
(cd "$named_unix" &&
  run --install-service --listen "127.0.0.1:$port" --config pelvan.toml --state-directory "$named\state" \
    >"$out" 2>"$err") || { cat "$err" >&2; fail "--install-service from $named"; }
serve_installed_with_token "$named\\token.txt"
text "$log" | grep -qF " settings from $named\pelvan.toml" &&
  text "$log" | grep -qF " signals restored from $named\state: 1 " ||
  { cat "$log" >&2; fail "the log does not name $named's files as they are"; }
run --remove-service >"$out" 2>"$err" || { cat "$err" >&2; fail "--remove-service"; }
echo "ok: installed from $named with a relative --config: the file's token.txt taken, its state restored, the log names them"
