#!/usr/bin/env bash
# The help window on the screen: its 13 lines and two frames at their client
# coordinates, checked pixel by pixel in screenshots; the same picture after
# keys, clicks and repaints; fixed positions when it is enlarged, shrunk or
# maximised; a minimised start; two copies at once; exit code 0 on closing;
# the same picture on an English Windows, whose ANSI code page is not 949.
source "$(dirname "$0")/lib.sh"
start_session

PROGRAM_AT='C:\pelvan\pelvan-output.exe'
install_program_at "$PROGRAM_AT"
shots="$WINE_SUITE_DIR/shots"
mkdir -p "$shots"
# Wine's button-face colour (Windows 10 and 11 use 240, 240, 240).
background=245,245,245

report_of() { help_windows <"$1" | tail -n 1; }

# shot_check NAME REPORT_LINE [CLIENT_OUT.ppm] : a screenshot, checked in the
# client area that the report line gives.
shot_check() {
  local shot="$shots/$WINE_ARCH.ppm" result
  screenshot "$shot"
  result=$("$HELP_SHOT_CHECK" "$shot" $(fields "$2" client_x client_y client_width client_height) $background ${3:+"$3"})
  if [ $? -eq 0 ]; then pass "$1: $result"; else fail "$1: $result"; fi
}

# start_help [--show N] REPORT_FILE : the program without a request, in the background.
start_help() {
  local show=()
  if [ "$1" == "--show" ]; then show=(--show "$2"); shift 2; fi
  : >"$1"
  launch "${show[@]}" "$PROGRAM_AT" >"$1" &
  launcher=$!
  wait_for_help_window "$1" || fail "no help window"
}

close_and_expect_exit_0() {
  window_tool close >/dev/null
  wait "$launcher"
  check "$1: exit code after closing" 0 "$?"
}

# One window through its states.
report="$shots/launch.$WINE_ARCH.txt"
start_help "$report"
line=$(report_of "$report")
check "Korean Windows: ANSI code page" "code page 949" "$(grep '^code page' "$report")"
check "outer size" "570 400" "$(fields "$line" width height)"
check "shown as started, not minimised" 0 "$(fields "$line" minimized)"
shot_check "first paint" "$line" "$shots/first.$WINE_ARCH.ppm"
# The window alone, for the guides (docs/).
read -r width height x y <<<"$(fields "$line" width height x y)"
convert "$shots/$WINE_ARCH.ppm" -crop "${width}x${height}+${x}+${y}" +repage "$shots/help-window-$WINE_ARCH.png"
if [ "${PELVAN_UPDATE_SCREENSHOTS:-0}" == 1 ] && [ "$WINE_ARCH" == x86 ]; then
  cp "$shots/help-window-$WINE_ARCH.png" "$DOCS_DIR/help-window-windows.png"
fi

shot_check "after keys and clicks" "$(window_tool poke)" "$shots/poked.$WINE_ARCH.ppm"
if cmp -s "$shots/first.$WINE_ARCH.ppm" "$shots/poked.$WINE_ARCH.ppm"; then
  pass "keys, clicks and a repaint leave the same picture"
else
  fail "the picture changed after keys, clicks and a repaint"
fi
check "keys and clicks leave the window open" 1 "$(window_tool find | wc -l)"

line=$(window_tool resize 760 520)
check "enlarged" "760 520" "$(fields "$line" width height)"
shot_check "enlarged: lines and frames stay where they were" "$line"
line=$(window_tool resize 420 240)
shot_check "shrunk: what lies outside is cut off" "$line"
line=$(window_tool maximize)
read -r client_width client_height <<<"$(fields "$line" client_width client_height)"
if [ "$client_width" -gt 900 ] 2>/dev/null; then pass "maximised to $client_width x $client_height"; else
  fail "maximised" "not maximised: $line"; fi
shot_check "maximised" "$line"
close_and_expect_exit_0 "one window"

# Started minimised (SW_SHOWMINNOACTIVE), painted when restored.
start_help --show 7 "$report"
check "started minimised" 1 "$(fields "$(report_of "$report")" minimized)"
line=$(window_tool restore)
check "restored" "0 570 400" "$(fields "$line" minimized width height)"
shot_check "restored" "$line"
close_and_expect_exit_0 "minimised start"

# Two copies, each with its own window.
start_help "$shots/first-copy.$WINE_ARCH.txt"
first=$launcher
start_help "$shots/second-copy.$WINE_ARCH.txt"
second=$launcher
check "two copies show two windows" 2 "$(window_tool find | wc -l)"
check "closing reaches both" "closed 2" "$(window_tool close)"
wait "$first"
first_code=$?
wait "$second"
check "both copies end with exit code 0" "0 0" "$first_code $?"

# An English Windows: the font request names the face alike, so the Korean
# text shows in the same face, pixel for pixel, and not as boxes.
use_english_locale
start_help "$report"
check "English Windows: ANSI code page" "code page 1252" "$(grep '^code page' "$report")"
shot_check "English Windows: first paint" "$(report_of "$report")" "$shots/english.$WINE_ARCH.ppm"
if cmp -s "$shots/first.$WINE_ARCH.ppm" "$shots/english.$WINE_ARCH.ppm"; then
  pass "English Windows: the same picture as on the Korean one"
else
  fail "English Windows: the picture differs from the Korean one"
fi
close_and_expect_exit_0 "English Windows"

finish
