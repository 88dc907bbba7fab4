#!/usr/bin/env bash
# The Windows zip: packed by CPack from a built 64-bit Windows tree that was
# configured with PELVAN_ZIP_WITH naming the built 32-bit tree, into
# <linux build>/packages; then its files, the programs' kinds and DLLs, and
# each folder's pelvan-list.exe under Wine against emulated units. Trees built
# with PELVAN_WINDOWS_SERVICE add pelvan-serve.exe to both folders and its
# sections to the short guides; without it the guides do not name it.
# Usage: check_windows_zip.sh WINDOWS_X64_TREE LINUX_BUILD_DIR HIDRAW_TESTBED SCRATCH_DIR
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
export LC_ALL=C
tree=$(realpath "$1") packages=$(realpath "$2")/packages testbed=$(realpath "$3") scratch=$(realpath -m "$4")
rm -rf "$scratch" && mkdir -p "$scratch"

(cd "$tree" && cpack -G ZIP -B "$packages") >"$scratch/cpack.log" 2>&1 \
  || give_up "cpack: $(tail -n 20 "$scratch/cpack.log")"
zip=$(ls "$packages"/pelvan-output-*-windows.zip) || give_up "cpack made no zip in $packages"
top=$(basename "$zip" .zip)
# pelvan-serve.exe is in both folders or in neither (cmake/packaging.cmake).
programs="pelvan-list.exe pelvan-output.exe"
service=no
if unzip -Z1 "$zip" | grep -q '/pelvan-serve\.exe$'; then
  service=yes programs+=" pelvan-serve.exe"
fi
expected=$(
  for folder in 32-bit 64-bit; do for program in $programs; do echo "$top/$folder/$program"; done; done
  for text in LICENSE.txt README.ko.txt README.txt user-guide.ko.md user-guide.md; do echo "$top/$text"; done
)
check "the zip's files" "$expected" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
unzip -q "$zip" -d "$scratch/unpacked" || give_up "unzip cannot unpack $zip"
dir=$scratch/unpacked/$top

# Texts for Notepad: every line ends in CRLF.
for text in README.txt LICENSE.txt README.ko.txt user-guide.md user-guide.ko.md; do
  check "$text: lines without CRLF" 0 "$(grep -c $'[^\r]$' "$dir/$text")"
done
# The Korean guide: UTF-8 behind a byte-order mark (so Notepad does not take it
# for code page 949), in Hangul; the English guide points to it.
korean=$dir/README.ko.txt
check "README.ko.txt begins with a UTF-8 byte-order mark" efbbbf "$(head -c 3 "$korean" | od -An -tx1 | tr -d ' ')"
check_true "README.ko.txt is valid UTF-8" iconv -f UTF-8 -t UTF-8 "$korean"
hangul=$(LC_ALL=C.UTF-8 grep -oP '[\x{AC00}-\x{D7A3}]' "$korean" | wc -l)
if [ "$hangul" -gt 500 ]; then pass "README.ko.txt is in Hangul ($hangul syllables)"; else
  fail "README.ko.txt is in Hangul" "only $hangul Hangul syllables"; fi
check_true "README.txt names README.ko.txt" grep -q 'README\.ko\.txt' "$dir/README.txt"
# The user's guides beside them, as the package installs them (the Korean one
# behind the same mark); the short guides send their readers there.
guides=$(dirname "$0")/../../docs
check_true "user-guide.md as in the package" cmp -s <(sed 's/$/\r/' "$guides/user-guide.md") "$dir/user-guide.md"
check_true "user-guide.ko.md as in the package, behind the mark" \
  cmp -s <(printf '\357\273\277'; sed 's/$/\r/' "$guides/user-guide.ko.md") "$dir/user-guide.ko.md"
for text in README.txt README.ko.txt; do
  check_true "$text names user-guide.md" grep -q 'user-guide' "$dir/$text"
  check "$text: no #if or #endif line of its source left" "" "$(grep -E '^#(if|endif)' "$dir/$text")"
done

# The short guides' pelvan-serve.exe: its sections where the zip holds it, in
# both languages with the same commands (lines set in by two or four blanks,
# up to a run of blanks) and the same sizes, those of the files to within 10 %;
# not a word of it where the zip does not hold it.
serve_section() {  # guide, the heading its section begins with, the line after it
  tr -d '\r' <"$1" | sed -n "/^$2\$/,/^$3/p"
}
english_headings="pelvan-serve.exe: the light over the network
As a Windows service
From other machines: a token and the firewall
Through an MQTT broker
Exit codes and the log
Not proven under Wine"
korean_headings="pelvan-serve.exe: 네트워크로 경광등 제어하기
Windows 서비스로 실행하기
다른 컴퓨터에서: 토큰과 방화벽
MQTT 브로커로 제어하기
종료 코드와 로그
Wine에서 확인하지 못한 것"
if [ $service = yes ]; then
  english=$(serve_section "$dir/README.txt" 'pelvan-serve.exe: the light over the network' 'Licence:')
  korean=$(tail -c +4 "$dir/README.ko.txt" | serve_section /dev/stdin 'pelvan-serve.exe: 네트워크로 경광등 제어하기' '사용권:')
  check "README.txt: the sections of pelvan-serve.exe" "$english_headings" "$(grep -Fx -f <(echo "$english_headings") <<<"$english")"
  check "README.ko.txt: the sections of pelvan-serve.exe" "$korean_headings" "$(grep -Fx -f <(echo "$korean_headings") <<<"$korean")"
  commands() { grep -E '^(  |    )[^ ]' | sed -E 's/^ +//; s/  .*//'; }
  check "README.txt and README.ko.txt: the same commands for pelvan-serve.exe" \
    "$(commands <<<"$english")" "$(commands <<<"$korean")"
  sizes() { grep -oE '[0-9,]+ ?KB' | tr -d ', KB' | tr '\n' ' '; }
  check "README.txt and README.ko.txt: the same sizes of pelvan-serve.exe" "$(sizes <<<"$english")" "$(sizes <<<"$korean")"
  read -r said_32 said_64 _ <<<"$(sizes <<<"$english")"
  for folder in 32-bit:${said_32:-0} 64-bit:${said_64:-0}; do
    kb=$(( ($(stat -c %s "$dir/${folder%%:*}/pelvan-serve.exe") + 1023) / 1024 )) said=${folder#*:}
    if [ $(( said * 10 )) -ge $(( kb * 9 )) ] && [ $(( said * 10 )) -le $(( kb * 11 )) ]; then
      pass "README.txt: the size of ${folder%%:*}/pelvan-serve.exe ($said KB; the file is $kb KB)"
    else
      fail "README.txt: the size of ${folder%%:*}/pelvan-serve.exe" "it says $said KB, the file is $kb KB"
    fi
  done
else
  for text in README.txt README.ko.txt; do
    check "$text names no pelvan-serve.exe (the zip has none)" "" "$(grep -n 'pelvan-serve' "$dir/$text")"
  done
fi

# Each folder holds its own word size; the programs need no DLL beyond Windows' own.
allowed="ADVAPI32.dll GDI32.dll KERNEL32.dll SETUPAPI.dll SHELL32.dll USER32.dll WS2_32.dll msvcrt.dll"
check_program() {  # file, object format, subsystem
  local file=$1 format=$2 subsystem=$3 dump dll needs=""
  local name=${file#"$dir"/}
  dump=$(x86_64-w64-mingw32-objdump -p "$file") || { fail "$name is a Windows program"; return; }
  check "$name: object format" "$format" "$(grep -o "file format $format" <<<"$dump" | cut -d' ' -f3)"
  check "$name: subsystem" "0000000$subsystem" "$(sed -n 's/^Subsystem[[:space:]]*\([0-9a-f]*\).*/\1/p' <<<"$dump")"
  for dll in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump"); do
    [[ " $allowed " == *" $dll "* ]] || needs+="$dll "
  done
  check "$name: no DLL beyond Windows' own" "" "$needs"
}
check_program "$dir/32-bit/pelvan-output.exe" pei-i386 2      # a window program
check_program "$dir/32-bit/pelvan-list.exe" pei-i386 3        # a console program
check_program "$dir/64-bit/pelvan-output.exe" pei-x86-64 2
check_program "$dir/64-bit/pelvan-list.exe" pei-x86-64 3
if [ $service = yes ]; then
  check_program "$dir/32-bit/pelvan-serve.exe" pei-i386 3
  check_program "$dir/64-bit/pelvan-serve.exe" pei-x86-64 3
fi

# Under Wine, in the Wine suite's prefix (WINE_SUITE_DIR/prefix, made by its
# wine.prefix test), whose HID bus lists the emulated hidraw units: each
# pelvan-list.exe finds the unit and opens it, without writing to it; with no
# unit it says so and ends with 1.
export WINEPREFIX=${WINE_SUITE_DIR:?}/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/.pelvan-ready" ] || give_up "the Wine suite's prefix is not made (the wine.prefix test does it)"
wineserver -k 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT

# The Wine session (wineserver and the device host that reads the hidraw
# nodes) is started by a 64-bit process inside the testbed: the preload is a
# 64-bit library, which a session begun by the 32-bit loader would lack. Wine's
# device host lists the units a moment after wineboot returns, the longer the
# busier the machine: the program starts once Wine lists as many as are there.
in_wine() {  # loader, program, units; the rest: testbed options
  local loader=$1 program=$2 units=$3; shift 3
  "$testbed" "$@" -- sh -c '"$1" wineboot && { [ "$4" = 0 ] || "$1" "$5" --wait-for "$4" vid_10f7 60 >/dev/null; } &&
    exec "$2" "$3"' sh /usr/lib/wine/wine64 "$loader" "$program" "$units" "${LIST_HID_EXE:?}"
}
unit_pattern='unit 0x261  \\\\\?\\hid#vid_10f7&pid_0261#[^ ]+  opens for writing
Units that open for writing: 1 of 1\.'
for folder in 32-bit 64-bit; do
  loader=/usr/lib/wine/wine64
  [ $folder = 32-bit ] && loader=/usr/lib/wine/wine
  status=0
  in_wine "$loader" "$dir/$folder/pelvan-list.exe" 1 --hid 10f7:0261 --hid 046d:c52b --records "$scratch/$folder.writes" \
    >"$scratch/$folder.out" 2>"$scratch/$folder.err" || status=$?
  check "$folder pelvan-list.exe: exit code" 0 "$status"
  check_match "$folder pelvan-list.exe: the unit" "$unit_pattern" "$(tr -d '\r' <"$scratch/$folder.out")"
  check "$folder pelvan-list.exe: nothing written to the unit" "" "$(cat "$scratch/$folder.writes")"
  wineserver -k || true

  status=0
  in_wine "$loader" "$dir/$folder/pelvan-list.exe" 0 --records /dev/null >"$scratch/$folder.none" 2>"$scratch/$folder.err" || status=$?
  check "$folder pelvan-list.exe without units" "1 No warning-light unit (USB vendor id 10f7) is attached." \
    "$status $(tr -d '\r' <"$scratch/$folder.none")"
  wineserver -k || true
done

# Each folder's pelvan-serve.exe runs as packed; the 64-bit one knows every
# option that README.txt names, and refuses a token file that others may read
# (as Wine shows a file of mode 0644) with exit code 1 and the icacls command
# that README.txt gives.
if [ $service = yes ]; then
  version=${top#pelvan-output-} version=${version%-windows}
  serve() {  # folder, options; prints the exit code, then the output
    local loader=/usr/lib/wine/wine64 status=0
    [ "$1" = 32-bit ] && loader=/usr/lib/wine/wine
    "$loader" "$dir/$1/pelvan-serve.exe" "${@:2}" </dev/null >"$scratch/serve.out" 2>&1 || status=$?
    wineserver -k 2>/dev/null || true
    echo $status
    tr -d '\r' <"$scratch/serve.out"
  }
  for folder in 32-bit 64-bit; do
    check "$folder pelvan-serve.exe --version" "0
pelvan-serve $version" "$(serve $folder --version)"
  done
  help=$(serve 64-bit --help)
  unknown=""
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$english" | sort -u); do
    case $option in --install-service | --remove-service) continue ;; esac  # the service's own words
    grep -qe "$option\b" <<<"$help" || unknown+="$option "
  done
  check "README.txt: options that pelvan-serve.exe --help does not name" "" "$unknown"
  token=$scratch/token.txt
  echo 0123456789abcdef0123 >"$token" && chmod 644 "$token"
  windows_token="Z:${token//\//\\}"
  refusal=$(serve 64-bit --token-file "$windows_token")
  readme_icacls=$(sed -n '/^  icacls /{N;s/ ^\n */ /;s/^ *//;p}' <<<"$english")
  shown_icacls=$(sed -n 's/.*(\(icacls .*\))$/\1/p' <<<"$refusal")
  readme_token='C:\pelvan\token.txt'
  check "pelvan-serve.exe refuses a token file others may read, with README.txt's icacls command" \
    "1 $readme_icacls" "${refusal%%$'\n'*} ${shown_icacls//"$windows_token"/"$readme_token"}"
fi
finish
