# Shared by the Wine suite's checks: the Korean Wine prefix, the display, the
# warm Wine server, running the Windows helpers; the checks themselves are
# tests/lib/checks.sh.
#
# Set by tests/wine/CMakeLists.txt:
#   WINE_SUITE_DIR   this suite's build folder (prefix, locale, shots, logs)
#   WINE_ARCH        x86 or x64
#   PROGRAM_EXE, LAUNCHER_EXE, WINDOW_TOOL_EXE, LIST_HID_EXE   the Windows programs of that ARCH
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

: "${WINE_SUITE_DIR:?}" "${WINE_ARCH:=x86}"

export WINEPREFIX="$WINE_SUITE_DIR/prefix"
export LOCPATH="$WINE_SUITE_DIR/locale"
# Korean Windows, as the program's users run it: ANSI code page 949. The
# locale is built with the prefix (make_prefix.sh).
use_korean_locale() { { export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8; } 2>/dev/null; }
# An English Windows (ANSI code page 1252), for what must not depend on it.
use_english_locale() { { export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8; } 2>/dev/null; }
[ -d "$LOCPATH/ko_KR.UTF-8" ] && use_korean_locale
export WINEDEBUG=-all
# No Mono or Gecko installers in a test prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

case "$WINE_ARCH" in
  x86) WINE_LOADER=/usr/lib/wine/wine ;;
  x64) WINE_LOADER=/usr/lib/wine/wine64 ;;
  *) echo "unknown WINE_ARCH $WINE_ARCH" >&2; exit 2 ;;
esac

# The bytes of a text in code page 949, in hex, as the launcher takes them.
cp949_hex() { printf '%s' "$1" | iconv -f UTF-8 -t CP949 | od -An -v -tx1 | tr -d ' \n'; }

# The Unix path of a Windows path on drive C of the prefix.
c_drive_path() {
  local path="${1#C:\\}"
  printf '%s/drive_c/%s' "$WINEPREFIX" "${path//\\//}"
}

# Puts the program at a Windows path of the prefix, for command lines that name it there.
install_program_at() {
  local unix_path
  unix_path=$(c_drive_path "$1")
  mkdir -p "$(dirname "$unix_path")" && cp "$PROGRAM_EXE" "$unix_path"
}

display_pid=""
start_display() {
  local fd_file="$WINE_SUITE_DIR/display.$$"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  display_pid=$!
  for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$fd_file")"
  rm -f "$fd_file"
}

stop_all() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$display_pid" ]; then
    kill "$display_pid" 2>/dev/null
    wait "$display_pid" 2>/dev/null
  fi
  display_pid=""
  return 0
}

# A display and a Wine server kept warm for the whole check; both end with the script.
start_session() {
  [ -f "$WINEPREFIX/.pelvan-ready" ] || give_up "the Wine prefix is not made (the wine.prefix test does it)"
  start_display
  trap stop_all EXIT
  wineserver -p
}

# Inside a hidraw testbed: a Wine server of the testbed's own, so that Wine's
# device host sees the emulated units, kept until the script ends; waits until
# Wine lists LISTED units of this vendor, else ends the script with 125.
start_testbed_session() {
  local listed=$1
  wineserver -k >/dev/null 2>&1
  wineserver -p
  trap 'wineserver -k >/dev/null 2>&1' EXIT
  if ! wine_run "$LIST_HID_EXE" --wait-for "$listed" vid_10f7 60; then
    echo "Wine did not list $listed units in time" >&2
    exit 125
  fi
}

# Wine programs start without address space layout randomisation: this
# Wine has no preloader, and about once in 1,700 starts a randomly placed
# native heap covers the page Wine needs at 0x7ffe0000 ("failed to map the
# shared user data"). The programs they start inherit it.
no_aslr=(setarch "$(uname -m)" -R)

# wine_run EXE ARG... : one Windows program, bounded in time; its console
# output with Unix line ends. The exit status is the program's.
wine_run() { timeout 60 "${no_aslr[@]}" "$WINE_LOADER" "$@" | sed -u 's/\r$//'; }

# launch [--show N] COMMAND_LINE : starts the program (PROGRAM_AT, default its
# bare path) with that exact command line; prints the launcher's report.
# A launch that ends with 125 never started the program (a busy machine's Wine
# now and then fails CreateProcess) and has reported nothing yet; it is tried
# once more. The program's own exit codes are 0 and 1.
launch() {
  local show=() status
  if [ "$1" == "--show" ]; then show=(--show "$2"); shift 2; fi
  wine_run "$LAUNCHER_EXE" "${show[@]}" --timeout-ms 20000 "$PROGRAM_AT" "$(cp949_hex "$1")"
  status=$?
  [ $status -eq 125 ] || return $status
  wine_run "$LAUNCHER_EXE" "${show[@]}" --timeout-ms 20000 "$PROGRAM_AT" "$(cp949_hex "$1")"
}

# The report lines of the help window alone.
help_windows() { grep '^window class=PELVANOUTPUTCLASS title=PELVAN_OUTPUT ' || true; }

window_tool() { wine_run "$WINDOW_TOOL_EXE" "$1" PELVANOUTPUTCLASS PELVAN_OUTPUT "${@:2}"; }

# wait_for_help_window FILE : waits until the launcher's report in FILE names the help window.
wait_for_help_window() {
  for _ in $(seq 200); do
    grep -q '^window class=PELVANOUTPUTCLASS ' "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# screenshot FILE.ppm : the whole screen, 8-bit samples.
screenshot() { sleep 0.3; import -display "$DISPLAY" -window root -depth 8 "$1"; }
