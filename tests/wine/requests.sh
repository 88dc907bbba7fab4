#!/usr/bin/env bash
# Command lines, exactly as a shortcut or another program passes them: a
# request ends the program with exit code 1 and shows no window; no usable
# request shows the one help window, and closing it ends with exit code 0.
# No unit is attached here (tests/wine/units.sh attaches emulated ones).
source "$(dirname "$0")/lib.sh"
start_session

bare='C:\pelvan\pelvan-output.exe'
blanks='C:\Program Files\pelvan output\pelvan-output.exe'
korean='C:\경광등\pelvan-output.exe'
korean_blanks='C:\경광등 제어\pelvan-output.exe'
for path in "$bare" "$blanks" "$korean" "$korean_blanks"; do install_program_at "$path"; done

# expect_request NAME PROGRAM COMMAND_LINE
expect_request() {
  local report code
  report=$(PROGRAM_AT=$2 launch "$3")
  code=$?
  check "$1: exit code" 1 "$code"
  check "$1: no window shown" "" "$(grep '^window' <<<"$report")"
}

# expect_help_window NAME PROGRAM COMMAND_LINE
expect_help_window() {
  local report="$WINE_SUITE_DIR/launch.$WINE_ARCH.txt" launcher
  : >"$report"
  PROGRAM_AT=$2 launch "$3" >"$report" &
  launcher=$!
  if wait_for_help_window "$report"; then
    check "$1: one help window, 570 x 400" "1 570 400" \
      "$(help_windows <"$report" | wc -l) $(fields "$(help_windows <"$report")" width height)"
    window_tool close >/dev/null
  else
    fail "$1: no help window"
  fi
  wait "$launcher"
  check "$1: exit code after closing" 0 "$?"
  check "$1: only the help window shown" "" "$(grep '^window' "$report" | grep -v '^window class=PELVANOUTPUTCLASS title=PELVAN_OUTPUT ')"
}

expect_request "bare path, reset" "$bare" 'C:\pelvan\pelvan-output.exe 0x261'
expect_request "quoted path, output" "$bare" '"C:\pelvan\pelvan-output.exe" 0x261,0x55,1,2,0,0'
expect_request "quoted path with blanks" "$blanks" '"C:\Program Files\pelvan output\pelvan-output.exe" 0x261'
expect_request "quoted path, request right behind the quote" "$blanks" \
  '"C:\Program Files\pelvan output\pelvan-output.exe"0x261,0x55,1,2,0,0'
expect_request "white space after the name" "$bare" $'C:\\pelvan\\pelvan-output.exe \t  /0X261'
expect_request "Korean folder, unquoted" "$korean" 'C:\경광등\pelvan-output.exe 0x289'
expect_request "Korean folder with blanks, quoted" "$korean_blanks" '"C:\경광등 제어\pelvan-output.exe" 0x281,1,2'

expect_help_window "name alone" "$bare" 'C:\pelvan\pelvan-output.exe'
expect_help_window "quoted name and blanks" "$blanks" $'"C:\\Program Files\\pelvan output\\pelvan-output.exe"  \t '
expect_help_window "empty command line" "$bare" ''
expect_help_window "0x26a, outside the reset ranges" "$bare" 'C:\pelvan\pelvan-output.exe 0x26a'
expect_help_window "output form without its second comma" "$bare" 'C:\pelvan\pelvan-output.exe 0x261,0x55'
expect_help_window "Korean folder with blanks, name alone" "$korean_blanks" '"C:\경광등 제어\pelvan-output.exe"'

finish
