#!/usr/bin/env bash
# pelvan-output started with its standard descriptors closed, on a display
# where fontconfig's set-up is broken, so that the libraries warn on standard
# error while the window opens: the window still appears, and descriptors 0-2
# are /dev/null, never the X connection.
# Usage: closed_descriptors.sh PELVAN_OUTPUT SCRATCH_DIR
set -euo pipefail
source "$(dirname "$0")/../lib/checks.sh"
program=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/home/.config/fontconfig"
printf '<fontconfig><dir>x</dir' >"$scratch/home/.config/fontconfig/fonts.conf"

# -noreset: the server must not reset, refusing connections meanwhile, when the
# first program ends.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 800x600x24 3>"$scratch/display" 2>"$scratch/xvfb.log" &
server=$!
pid=
trap 'kill $pid $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$scratch/display")

# start_closed NAME REDIRECTIONS : one start with these descriptors closed.
start_closed() {
  local name=$1 redirections=$2
  HOME=$scratch/home bash -c "exec \"\$0\" 0x26a $redirections" "$program" &
  pid=$!
  check_true "$name: the help window appears within 10 s" \
    timeout 10 xdotool search --sync --onlyvisible --name PELVAN_OUTPUT
  for descriptor in 0 1 2; do
    target=$(readlink "/proc/$pid/fd/$descriptor" || echo closed)
    if [[ $target != socket:* && $target != closed ]]; then pass "$name: descriptor $descriptor is $target"; else
      fail "$name: descriptor $descriptor is open, not on the X connection" "it is $target"; fi
  done
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
}
start_closed stderr_closed '2>&-'
start_closed all_closed '<&- >&- 2>&-'
finish
