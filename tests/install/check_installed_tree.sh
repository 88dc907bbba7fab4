#!/usr/bin/env bash
# The installed tree: `cmake --install` into a DESTDIR under a chosen prefix
# puts exactly these files there, with these modes, and they work.
# Usage: check_installed_tree.sh BUILD_DIR SCRATCH_DIR KOREAN_LOCPATH
set -euo pipefail
export LC_ALL=C
build=$1 scratch=$2 korean_locpath=$3
prefix=/opt/pelvan-test
rm -rf "$scratch" && mkdir -p "$scratch"
root=$scratch/root
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
[ -d "$root$prefix" ] || fail "nothing under DESTDIR + prefix"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected="755 bin/pelvan-list
755 bin/pelvan-output
644 lib/udev/rules.d/70-pelvan-output.rules
644 lib/$multiarch/pelvan-output/pelvan-output-help.so
644 share/doc/pelvan-output/README.ko.md
644 share/doc/pelvan-output/README.md
644 share/doc/pelvan-output/changelog.gz
644 share/doc/pelvan-output/copyright
644 share/doc/pelvan-output/examples/pelvan-output-red-buzzer-0x261.desktop
644 share/doc/pelvan-output/examples/pelvan-output-reset-0x261.desktop
644 share/locale/ko/LC_MESSAGES/pelvan-list.mo
644 share/man/ko/man1/pelvan-list.1.gz
644 share/man/ko/man1/pelvan-output.1.gz
644 share/man/man1/pelvan-list.1.gz
644 share/man/man1/pelvan-output.1.gz"
actual=$(cd "$root$prefix" && find . -type f -printf '%m %P\n' | sort -k2)
[ "$actual" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual"))"
outside=$(cd "$root" && find . -type f -not -path ".$prefix/*")
[ -z "$outside" ] || fail "files outside the prefix: $outside"

bin=$root$prefix/bin
doc=$root$prefix/share/doc/pelvan-output

# The user's guides link only to what is installed beside them, and send no
# reader into the source tree.
for guide in "$doc"/README.md "$doc"/README.ko.md; do
  for target in $(grep -oP '\]\(\K[^)]+' "$guide"); do
    [ -e "$doc/$target" ] || fail "$(basename "$guide") links to $target, which is not installed"
  done
  ! grep -nE 'scripts/|docs/|build/|cmake ' "$guide" || fail "$(basename "$guide") speaks of the source tree"
done

# The man pages format without a single warning and hold what a reader looks for.
for page in pelvan-output pelvan-list; do
  file=$root$prefix/share/man/man1/$page.1.gz
  warnings=$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1) || fail "$page.1 does not format"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
sections=$(zcat "$root$prefix/share/man/man1/pelvan-output.1.gz" | groff -man -Tutf8 -P-cbou 2>/dev/null | grep -E '^[A-Z][A-Z ]+$' | tr '\n' '|')
[ "$sections" = "NAME|SYNOPSIS|DESCRIPTION|EXIT STATUS|EXAMPLES|SHORTCUTS AND LAUNCHERS|ACCESS WITHOUT ROOT|FILES|SEE ALSO|" ] \
  || fail "pelvan-output.1 sections: $sections"

# Under a Korean locale man finds the Korean pages and formats them without a
# warning: Hangul throughout, the sections of the English pages in Korean, and
# no character that groff could not show.
korean_man() { LOCPATH=$korean_locpath LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 MANPATH=$root$prefix/share/man MANWIDTH=80 man "$@"; }
declare -A korean_sections=(
  [pelvan-output]="이름|사용법|설명|종료 상태|예시|바로 가기와 실행기|루트 권한 없이 사용하기|파일|참고 항목|"
  [pelvan-list]="이름|사용법|설명|옵션|종료 상태|진단 메시지|예시|참고 항목|")
for page in pelvan-output pelvan-list; do
  found=$(korean_man -w $page 2>&1) || fail "man -w $page under ko_KR.UTF-8: $found"
  [ "$found" = "$root$prefix/share/man/ko/man1/$page.1.gz" ] || fail "man under ko_KR.UTF-8 finds $found"
  found=$(LC_ALL=C.UTF-8 MANPATH=$root$prefix/share/man man -w $page 2>&1)
  [ "$found" = "$root$prefix/share/man/man1/$page.1.gz" ] || fail "man under C.UTF-8 finds $found, not the English page"
  korean_man --warnings $page >"$scratch/$page.ko.txt" 2>"$scratch/$page.ko.err" || fail "man $page under ko_KR.UTF-8 failed"
  [ ! -s "$scratch/$page.ko.err" ] || fail "man $page under ko_KR.UTF-8: $(cat "$scratch/$page.ko.err")"
  text=$scratch/$page.ko.txt
  sections=$(sed '1d;$d' "$text" | grep -E '^[^ ]' | tr '\n' '|')
  [ "$sections" = "${korean_sections[$page]}" ] || fail "$page.1 (ko) sections: $sections"
  hangul=$(LC_ALL=C.UTF-8 grep -oP '[\x{AC00}-\x{D7A3}]' "$text" | wc -l)
  [ "$hangul" -gt 300 ] || fail "$page.1 (ko) shows only $hangul Hangul syllables"
  ! LC_ALL=C.UTF-8 grep -qP '\x{FFFD}|\\\[u' "$text" || fail "$page.1 (ko) shows characters groff could not read"
done

# Each launcher is a valid desktop entry whose call pelvan-output recognises as
# a request: exit code 1 and no window (a mistyped call would open the help
# window, or fail to and end with 0).
for launcher in "$doc"/examples/*.desktop; do
  desktop-file-validate "$launcher" || fail "$(basename "$launcher") is not a valid desktop entry"
  # A Korean desktop shows the launcher under its Korean name.
  LC_ALL=C.UTF-8 grep -qP '^Name\[ko\]=.*[\x{AC00}-\x{D7A3}]' "$launcher" || fail "$(basename "$launcher") has no Korean Name[ko]"
  call=$(sed -n 's/^Exec=//p' "$launcher")
  case $call in pelvan-output\ *) ;; *) fail "$(basename "$launcher"): Exec=$call" ;; esac
  status=0
  env -u DISPLAY PATH="$bin:$PATH" $call >"$scratch/out" 2>&1 || status=$?
  [ "$status" = 1 ] || fail "$(basename "$launcher"): '$call' ended with $status, not 1"
  [ ! -s "$scratch/out" ] || fail "'$call' printed: $(cat "$scratch/out")"
done
calls=$(sed -n 's/^Exec=//p' "$doc"/examples/*.desktop | sort | tr '\n' '|')
[ "$calls" = "pelvan-output 0x261|pelvan-output 0x261,0x55,1,2,0,0|" ] || fail "launcher calls: $calls"

# The installed lister runs on its own and ends with a summary line.
status=0
"$bin/pelvan-list" >"$scratch/list" 2>&1 || status=$?
tail -n 1 "$scratch/list" | grep -qE '^(No warning-light unit|Units that open for writing)' \
  || fail "pelvan-list printed: $(cat "$scratch/list")"
# ...and finds its Korean messages in the installed tree.
status=0
LOCPATH=$korean_locpath LC_ALL=ko_KR.UTF-8 "$bin/pelvan-list" >"$scratch/list.ko" 2>&1 || status=$?
tail -n 1 "$scratch/list.ko" | grep -qE '^(연결된 경광등|쓰기용으로 열리는 경광등)' \
  || fail "pelvan-list under ko_KR.UTF-8 printed: $(cat "$scratch/list.ko")"
echo "installed tree under DESTDIR$prefix: ok"
