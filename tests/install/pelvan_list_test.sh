#!/usr/bin/env bash
# pelvan-list against emulated units (umockdev, through the hidraw_testbed
# tool): what it lists and in which order, why a unit does not open, its exit
# code, and that it never writes to a unit; every case in English (C.UTF-8)
# and in Korean (ko_KR.UTF-8).
# Usage: pelvan_list_test.sh HIDRAW_TESTBED PELVAN_LIST PELVAN_OUTPUT SCRATCH_DIR KOREAN_LOCPATH
set -euo pipefail
source "$(dirname "$0")/../lib/checks.sh"
export LC_ALL=C
testbed=$1 lister=$2 program=$3 scratch=$4 korean_locpath=$5
rm -rf "$scratch" && mkdir -p "$scratch"
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
skipped_some=""

# The build tree may lie where user 65534 cannot reach: run a copy of the
# lister, with its catalogues beside it as in the build tree, and the locale.
copy_dir=$(mktemp -d /tmp/pelvan-list-test.XXXXXX)
trap 'rm -rf "$copy_dir"' EXIT
chmod 755 "$copy_dir" && install -m 755 "$lister" "$copy_dir/pelvan-list"
cp -r "$(dirname "$lister")/locale" "$copy_dir/locale"
cp -r "$korean_locpath" "$copy_dir/glibc-locales"
chmod -R a+rX "$copy_dir"
lister=$copy_dir/pelvan-list

# The lister's texts in each language, as printf formats.
declare -A en=(
  [opens]='unit %-5s  %s  opens for writing%s'
  [fails]='unit %-5s  %s  does not open: %s'
  [denied]='permission denied: this user may not write to %s. Install the udev rule 70-pelvan-output.rules, then plug the unit in again (see man pelvan-list)'
  [missing]='no such device node: %s is missing (unplugged just now, or /dev not run by udev)'
  [no_device]='no device behind the node %s: the unit was unplugged or does not answer'
  [taken]='; pelvan-output uses the unit with this address listed above'
  [unaddressable]='unit %-5s  %s  not addressable: pelvan-output writes only to the product ids 0x0261-0x026F and 0x0281-0x028F'
  [output_only]='; output form only (ADDRESS,A,B...): pelvan-output resets only 0x261-0x269 and 0x281-0x289'
  [usage]='Usage: pelvan-list [--help | --version | --frame REQUEST]'
  [unknown]="pelvan-list: unknown argument '%s'. See pelvan-list --help."
  [unwritten]='pelvan-list: the listing could not be written to standard output.'
  [summary]='Units that open for writing: %u of %u.'
  [none]='No warning-light unit (USB vendor id 10f7) is attached.'
  [frame_output]='Frame (output to %s): %s'
  [frame_reset]='Frame (reset of %s): %s'
  [received]='Received by: %s'
  [received_none]='Received by none: no unit with address %s is attached.'
  [no_request]="pelvan-list: '%s' is no request: it is neither a reset (ADDRESS alone: 0x261-0x269 or 0x281-0x289) nor an output (ADDRESS,A,B[,C[,D[,E]]])."
)
declare -A ko=(
  [opens]='경광등 %-5s  %s  쓰기용으로 열림%s'
  [fails]='경광등 %-5s  %s  열리지 않음: %s'
  [denied]='권한 없음: 이 사용자는 %s에 쓸 수 없습니다. udev 규칙 70-pelvan-output.rules를 설치한 다음 경광등을 다시 연결하십시오(man pelvan-list 참조)'
  [missing]='장치 노드 없음: %s 노드가 없습니다(방금 분리되었거나 udev가 /dev를 관리하지 않음)'
  [no_device]='노드에 장치 없음: %s 노드에 연결된 장치가 없습니다. 경광등이 분리되었거나 응답하지 않습니다'
  [taken]='; pelvan-output은 위에 나온, 주소가 같은 경광등을 사용함'
  [unaddressable]='경광등 %-5s  %s  지정할 수 없음: pelvan-output은 제품 ID 0x0261-0x026F와 0x0281-0x028F에만 씁니다'
  [output_only]='; 출력 형식(주소,A,B...)만 가능: pelvan-output은 0x261-0x269와 0x281-0x289만 초기화함'
  [usage]='사용법: pelvan-list [--help | --version | --frame 요청]'
  [unknown]="pelvan-list: 알 수 없는 인수 '%s'. pelvan-list --help를 참조하십시오."
  [unwritten]='pelvan-list: 목록을 표준 출력에 쓰지 못했습니다.'
  [summary]='쓰기용으로 열리는 경광등: %u개 (전체 %u개)'
  [none]='연결된 경광등(USB 벤더 ID 10f7)이 없습니다.'
  [frame_output]='프레임(%s로 출력): %s'
  [frame_reset]='프레임(%s 초기화): %s'
  [received]='받는 경광등: %s'
  [received_none]='받는 경광등 없음: 주소가 %s인 경광등이 연결되어 있지 않습니다.'
  [no_request]="pelvan-list: '%s'은(는) 요청이 아닙니다: 초기화(주소만: 0x261-0x269 또는 0x281-0x289)도 출력(주소,A,B[,C[,D[,E]]])도 아닙니다."
)
declare -A locale_of=([en]=C.UTF-8 [ko]=ko_KR.UTF-8)
declare -n text=en
language=en

# text_of KEY [ARG...] : one text of the language under test.
text_of() { local format=${text[$1]}; shift; printf -- "$format" "$@"; }
# The lines of one unit: ADDRESS NODE PID, and for a failure its reason.
opens() { text_of opens "$1" "/dev/hidraw$2#vid_10f7&pid_$3" "${4:+$(text_of "$4")}"; }
fails() { text_of fails "$1" "/dev/hidraw$2#vid_10f7&pid_$3" "$4"; }
unaddressable() { text_of unaddressable "$1" "/dev/hidraw$2#vid_10f7&pid_$3"; }
# Stands for a text of the system's own (strerror) in the expected output.
system_text='<system text>'

# expect NAME STATUS OUTPUT [TESTBED OPTION...] -- [COMMAND PREFIX...]
# Runs pelvan-list in a testbed, in the language under test, and checks its
# exit code, its whole output (where it holds $system_text, any text of one
# line), and the writes that reached the units (there must be none).
expect() {
  local name=$language.$1 want_status=$2 want_output=$3; shift 3
  local options=() status=0
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  "$testbed" "${options[@]}" --records "$scratch/$name.writes" -- "$@" \
    env LOCPATH="$copy_dir/glibc-locales" LC_ALL="${locale_of[$language]}" "$lister" >"$scratch/$name.out" 2>&1 \
    || status=$?
  check "$name: exit code" "$want_status" "$status"
  if [[ $want_output == *"$system_text"* ]]; then
    check_match "$name: output" "$(ere_quote "${want_output%%"$system_text"*}")[^
]+$(ere_quote "${want_output#*"$system_text"}")" "$(cat "$scratch/$name.out")"
  else
    check "$name: output" "$want_output" "$(cat "$scratch/$name.out")"
  fi
  check "$name: nothing written to the units" "" "$(cat "$scratch/$name.writes")"
}

for language in en ko; do
  declare -n text=$language

  expect nothing_attached 1 "$(text_of none)" --
  expect other_vendors_only 1 "$(text_of none)" --hid 046d:c52b --hid 10f8:0261 --
  one_reachable="$(opens 0x261 0 0261)
$(text_of summary 1 1)"
  expect one_reachable 0 "$one_reachable" --hid 10f7:0261 --
  # The man page in this language shows this very output as its example.
  man_page=$(dirname "$0")/../../packaging/pelvan-list.1
  [ $language = en ] || man_page=$(dirname "$0")/../../packaging/$language/pelvan-list.1
  man_example=$(sed -n '/^\$ pelvan-list$/,/^\.fi$/p' "$man_page" | sed '1d;$d')
  check "$language.man_page_example" "$one_reachable" "$man_example"

  # Why a unit does not open, one reason each.
  # Root ignores modes: the node that keeps others out is tried by nobody.
  if [ "$(id -u)" != 0 ]; then
    skip "$language.not_readable_by_user, $language.one_reachable_one_not" "they need root to become user 65534"
    skipped_some=yes
  else
    expect not_readable_by_user 1 "$(fails 0x261 0 0261 "$(text_of denied /dev/hidraw0)")
$(text_of summary 0 1)" --hid 10f7:0261 --mode 0600 --shared -- "${nobody[@]}"
    expect one_reachable_one_not 0 "$(opens 0x261 0 0261)
$(fails 0x262 2 0262 "$(text_of denied /dev/hidraw2)")
$(text_of summary 1 2)" \
      --hid 10f7:0261 --mode 0666 --hid 046d:c52b --mode 0666 --hid 10f7:0262 --mode 0600 --shared -- "${nobody[@]}"
  fi
  expect node_missing 1 "$(fails 0x261 0 0261 "$(text_of missing /dev/hidraw0)")
$(text_of summary 0 1)" --hid 10f7:0261 --node dangling --
  expect no_device_behind_the_node 1 "$(fails 0x261 0 0261 "$(text_of no_device /dev/hidraw0)")
$(text_of summary 0 1)" --hid 10f7:0261 --node no-device --
  # Any other error: the node and the system's own words for it.
  expect other_error 1 "$(fails 0x261 0 0261 "/dev/hidraw0: $system_text")
$(text_of summary 0 1)" --hid 10f7:0261 --node directory --

  # The listing follows the search order of pelvan-output (udev's, by
  # syspath: port 1-10 before 1-2), marks the unit that it never reaches and
  # the one it cannot address, which does not count.
  expect search_order 0 "$(opens 0x261 1 0261)
$(opens 0x261 0 0261 taken)
$(unaddressable '?' 2 1234)
$(text_of summary 2 3)" --hid 10f7:0261@1-2 --hid 10f7:0261@1-10 --hid 10f7:1234@1-3 --
  # Which units pelvan-output can address: a product id 0x02XY outside both
  # ranges gets no frame, and the units above the reset range take only the
  # output form.
  expect outside_both_ranges 1 "$(unaddressable 0x250 0 0250)
$(text_of summary 0 1)" --hid 10f7:0250 --
  expect output_form_only 0 "$(opens 0x26a 0 026a output_only)
$(opens 0x28f 1 028f output_only)
$(text_of summary 2 2)" --hid 10f7:026a --hid 10f7:028f --
  # Started with standard output closed, the node it opens must not take that
  # descriptor's place: nothing reaches the unit (expect checks), and the
  # listing goes nowhere.
  expect stdout_closed 0 "" --hid 10f7:0261 -- sh -c 'exec "$@" >&-' sh
  expect help 0 "$(text_of usage)" --hid 10f7:0261 -- sh -c '"$@" --help | head -1' sh
  # --frame: the frame pelvan-output would write and the unit it would reach,
  # read by pelvan-output's own reader; nothing is written (expect checks).
  expect frame_reaches_its_unit 0 "$(text_of frame_output 0x261 '00 55 AA 45 55 01 02 00 00')
$(text_of received '/dev/hidraw1#vid_10f7&pid_0261')" \
    --hid 10f7:0262 --hid 10f7:0261 -- sh -c 'exec "$@" --frame /0X261,0x55,1,2,0,0' sh
  expect frame_no_unit 1 "$(text_of frame_reset 0x261 '00 55 AA 47 00 00 00 00 00')
$(text_of received_none 0x261)" --hid 10f7:0262 -- sh -c 'exec "$@" --frame 0x261' sh
  expect frame_no_request 2 "$(text_of no_request hello)" --hid 10f7:0261 -- sh -c 'exec "$@" --frame hello' sh
  expect unknown_argument 2 "$(text_of unknown -l)" --hid 10f7:0261 -- sh -c 'exec "$@" -l' sh
  expect output_unwritable 2 "$(text_of unwritten)" --hid 10f7:0261 -- sh -c 'exec "$@" >/dev/full' sh
done

# The system's words come in the user's language too (glibc's own catalogue,
# where the machine has it).
if [ -f /usr/share/locale/ko/LC_MESSAGES/libc.mo ]; then
  check_match "ko.other_error_in_korean" '.*디렉터리.*' "$(cat "$scratch/ko.other_error.out")"
fi

# ...and pelvan-output, in the same testbed, does take the unit listed first.
status=0
"$testbed" --hid 10f7:0261@1-2 --hid 10f7:0261@1-10 --records "$scratch/order.writes" -- \
  sh -c '"$1" >/dev/null && "$2" 0x261; exit 0' sh "$lister" "$program" >"$scratch/order.out" 2>&1 || status=$?
check "pelvan_output_takes_the_first_listed" "1 00 55 AA 47 00 00 00 00 00" "$(cat "$scratch/order.writes")"
# Checks left out, none failed: CTest shows the test as skipped (77), not passed.
if [ -n "${skipped_some:-}" ] && [ "$checks_failed" -eq 0 ]; then
  echo "$checks_passed passed, some skipped (run as root for all)"
  exit 77
fi
finish
