#!/usr/bin/env bash
# pelvan-list.exe in the user's language, with emulated units: Korean when
# Windows' display language is Korean, English otherwise; into a pipe in the
# ANSI code page's bytes with CRLF line ends, and into a console in Korean
# whatever the console's code page.
source "$(dirname "$0")/lib.sh"

export LISTER_AT='C:\pelvan\pelvan-list.exe'
unix_path=$(c_drive_path "$LISTER_AT")
mkdir -p "$(dirname "$unix_path")" && cp "$LISTER_EXE" "$unix_path"
work="$WINE_SUITE_DIR/lister.$WINE_ARCH"
rm -rf "$work" && mkdir -p "$work"

# in_testbed NAME UNITS_LISTED TESTBED_OPTION... : one session in a testbed of these units.
in_testbed() {
  local name=$1 listed=$2
  shift 2
  "$HIDRAW_TESTBED" "$@" --timeout 120 --records "$work/$name.records" -- \
    bash "$(dirname "$0")/lister_session.sh" "$work/$name" "$listed" >"$work/$name.log" 2>&1
  local status=$?
  [ $status -eq 0 ] || { fail "$name: the testbed ended with status $status"; cat "$work/$name.log"; }
  [ ! -s "$work/$name.records" ] || fail "$name: pelvan-list.exe wrote to a unit"
}

# The lines written into a pipe, as UTF-8: each must end in CRLF.
pipe_text() {  # NAME LANGUAGE
  local file="$work/$1.$2.pipe" code_page=CP949
  [ "$2" = en ] && code_page=CP1252
  grep -q $'[^\r]$' "$file" && echo "(lines without CRLF)"
  iconv -f $code_page -t UTF-8 "$file" | tr -d '\r' | sed -E 's/(hid#vid_10f7&pid_[0-9a-f]{4}#)[^ ]+/\1.../'
}
# The console's lines, without the terminal's control sequences and the
# 32-bit loader's complaint about the testbed's 64-bit preload library.
console_text() { sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g; /^$/d; /^ERROR: ld\.so: /d' "$work/$1.ko.console" |
  sed -E 's/(hid#vid_10f7&pid_[0-9a-f]{4}#)[^ ]+/\1.../'; }

korean_unit='경광등 0x261  \\?\hid#vid_10f7&pid_0261#...  쓰기용으로 열림
쓰기용으로 열리는 경광등: 1개 (전체 1개)'
in_testbed one_unit 1 --hid 10f7:0261 --hid 046d:c52b
check "Korean: the unit, into a pipe in code page 949" "$korean_unit" "$(pipe_text one_unit ko)"
check "Korean: exit code" 0 "$(cat "$work/one_unit.ko.exit")"
check "Korean: the unit, into a console of code page 437" "$korean_unit" "$(console_text one_unit)"
check "English: the unit" 'unit 0x261  \\?\hid#vid_10f7&pid_0261#...  opens for writing
Units that open for writing: 1 of 1.' "$(pipe_text one_unit en)"
check "English: exit code" 0 "$(cat "$work/one_unit.en.exit")"

in_testbed no_unit 0 --hid 046d:c52b
check "Korean: no unit" "연결된 경광등(USB 벤더 ID 10f7)이 없습니다." "$(pipe_text no_unit ko)"
check "Korean, no unit: exit code" 1 "$(cat "$work/no_unit.ko.exit")"
check "English: no unit" "No warning-light unit (USB vendor id 10f7) is attached." "$(pipe_text no_unit en)"
check "English, no unit: exit code" 1 "$(cat "$work/no_unit.en.exit")"

# Which units pelvan-output can address: 0x250 gets no frame, and 0x26a takes
# only the output form; standard output that cannot be written is an error.
in_testbed ranges 2 --hid 10f7:0250 --hid 10f7:026a
check "English: units outside the ranges and above the reset range" 'unit 0x250  \\?\hid#vid_10f7&pid_0250#...  not addressable: pelvan-output writes only to the product ids 0x0261-0x026F and 0x0281-0x028F
unit 0x26a  \\?\hid#vid_10f7&pid_026a#...  opens for writing; output form only (ADDRESS,A,B...): pelvan-output resets only 0x261-0x269 and 0x281-0x289
Units that open for writing: 1 of 2.' "$(pipe_text ranges en)"
check "English, output unwritable: exit code" 2 "$(cat "$work/ranges.full.exit")"
check "English, output unwritable: the message" "pelvan-list: the listing could not be written to standard output." \
  "$(tr -d '\r' <"$work/ranges.full.err" | sed '/^ERROR: ld\.so: /d')"

finish
