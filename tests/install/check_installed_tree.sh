#!/usr/bin/env bash
# The installed tree: `cmake --install` into a DESTDIR under a chosen prefix
# puts exactly these files there, with these modes, and they work.
# Usage: check_installed_tree.sh BUILD_DIR SCRATCH_DIR KOREAN_LOCPATH
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
source "$(dirname "$0")/theme_icons.sh"
export LC_ALL=C
build=$1 scratch=$2 korean_locpath=$3
prefix=/opt/pelvan-test
rm -rf "$scratch" && mkdir -p "$scratch"
root=$scratch/root

DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 \
  || give_up "cmake --install: $(tail -n 20 "$scratch/install.log")"
[ -d "$root$prefix" ] || give_up "nothing under DESTDIR + prefix"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected="755 bin/pelvan-list
755 bin/pelvan-output
755 bin/pelvan-serve
644 lib/systemd/system/pelvan-serve.service
644 lib/systemd/system/pelvan-serve.socket
644 lib/udev/rules.d/70-pelvan-output.rules
644 lib/$multiarch/pelvan-output/pelvan-output-help.so
644 share/doc/pelvan-output/changelog.gz
644 share/doc/pelvan-output/copyright
644 share/doc/pelvan-output/examples/pelvan-output-red-buzzer-0x261.desktop
644 share/doc/pelvan-output/examples/pelvan-output-reset-0x261.desktop
644 share/doc/pelvan-output/user-guide.ko.md
644 share/doc/pelvan-output/user-guide.md
644 share/locale/ko/LC_MESSAGES/pelvan-list.mo
644 share/man/ko/man1/pelvan-list.1.gz
644 share/man/ko/man1/pelvan-output.1.gz
644 share/man/ko/man8/pelvan-serve.8.gz
644 share/man/man1/pelvan-list.1.gz
644 share/man/man1/pelvan-output.1.gz
644 share/man/man8/pelvan-serve.8.gz
$(theme_icon_files | sed 's/^/644 /')"
check "the installed files and their modes" "$(sort -k2 <<<"$expected")" "$(cd "$root$prefix" && find . -type f -printf '%m %P\n' | sort -k2)"
check "no file outside the prefix" "" "$(cd "$root" && find . -type f -not -path ".$prefix/*")"

bin=$root$prefix/bin
doc=$root$prefix/share/doc/pelvan-output
theme=$root$prefix/share/icons/hicolor

# Each theme icon is a 32-bit PNG of its folder's size, or an SVG.
for file in $(theme_icon_files); do
  case $file in
    *.png) size=$(basename "$(dirname "$(dirname "$file")")"); size=${size%x*}
           check_match "$file" "PNG image data, $size x $size, 8-bit/color RGBA,.*" "$(file -b "$root$prefix/$file")" ;;
    *.svg) check_match "$file" "SVG Scalable Vector Graphics image.*" "$(file -b "$root$prefix/$file")" ;;
  esac
done

# The user's guides link only to what is installed beside them, and send no
# reader into the source tree.
for guide in "$doc"/user-guide.md "$doc"/user-guide.ko.md; do
  for target in $(grep -oP '\]\(\K[^)]+' "$guide"); do
    [ -e "$doc/$target" ] || fail "$(basename "$guide") links to $target, which is not installed"
  done
  ! grep -nE 'scripts/|docs/|build/|cmake ' "$guide" || fail "$(basename "$guide") speaks of the source tree"
done

# The man pages format without a single warning and hold what a reader looks for.
declare -A section=([pelvan-output]=1 [pelvan-list]=1 [pelvan-serve]=8)
for page in pelvan-output pelvan-list pelvan-serve; do
  n=${section[$page]}
  file=$root$prefix/share/man/man$n/$page.$n.gz
  check "$page.$n formats without a warning" "" "$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1 || echo "(groff failed)")"
done
check "pelvan-output.1's sections" "NAME|SYNOPSIS|DESCRIPTION|EXIT STATUS|EXAMPLES|SHORTCUTS AND LAUNCHERS|ACCESS WITHOUT ROOT|FILES|SEE ALSO|" \
  "$(zcat "$root$prefix/share/man/man1/pelvan-output.1.gz" | groff -man -Tutf8 -P-cbou 2>/dev/null | grep -E '^[A-Z][A-Z ]+$' | tr '\n' '|')"
check "pelvan-serve.8's sections" "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|CONFIGURATION FILE|RELOADING|REQUESTS|HTTP STATUS|SERVICE|MQTT|SIGNALS|EXIT STATUS|EXAMPLES|FILES|SEE ALSO|" \
  "$(zcat "$root$prefix/share/man/man8/pelvan-serve.8.gz" | groff -man -Tutf8 -P-cbou 2>/dev/null | grep -E '^[A-Z][A-Z ]+$' | tr '\n' '|')"
# Every status the service answers with is explained, in both languages.
statuses() { zcat "$1" | sed -n '/^\.SH HTTP/,/^\.SH [^H]/s/^\.B \([0-9][0-9][0-9]\)$/\1/p' | paste -sd' '; }
for page in man8/pelvan-serve.8.gz ko/man8/pelvan-serve.8.gz; do
  check "$page explains each status" "200 204 400 401 403 404 405 413 414 421 422 431 500 501 502 503 505" \
    "$(statuses "$root$prefix/share/man/$page")"
done

# Under a Korean locale man finds the Korean pages and formats them without a
# warning: Hangul throughout, the sections of the English pages in Korean, and
# no character that groff could not show.
korean_man() { LOCPATH=$korean_locpath LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 MANPATH=$root$prefix/share/man MANWIDTH=80 man "$@"; }
declare -A korean_sections=(
  [pelvan-output]="이름|사용법|설명|종료 상태|예시|바로 가기와 실행기|루트 권한 없이 사용하기|파일|참고 항목|"
  [pelvan-list]="이름|사용법|설명|옵션|종료 상태|진단 메시지|예시|참고 항목|"
  [pelvan-serve]="이름|사용법|설명|옵션|설정 파일|다시 읽기|요청|HTTP 상태|서비스|MQTT|시그널|종료 상태|예시|파일|참고 항목|")
for page in pelvan-output pelvan-list pelvan-serve; do
  n=${section[$page]}
  check "man under ko_KR.UTF-8 finds the Korean $page.$n" "$root$prefix/share/man/ko/man$n/$page.$n.gz" "$(korean_man -w $page 2>&1)"
  check "man under C.UTF-8 finds the English $page.$n" "$root$prefix/share/man/man$n/$page.$n.gz" \
    "$(LC_ALL=C.UTF-8 MANPATH=$root$prefix/share/man man -w $page 2>&1)"
  text=$scratch/$page.ko.txt
  korean_man --warnings $page >"$text" 2>"$scratch/$page.ko.err" || echo "(man failed)" >>"$scratch/$page.ko.err"
  check "$page.$n (ko) formats without a warning" "" "$(cat "$scratch/$page.ko.err")"
  check "$page.$n (ko) sections" "${korean_sections[$page]}" "$(sed '1d;$d' "$text" | grep -E '^[^ ]' | tr '\n' '|')"
  hangul=$(LC_ALL=C.UTF-8 grep -oP '[\x{AC00}-\x{D7A3}]' "$text" | wc -l)
  if [ "$hangul" -gt 300 ]; then pass "$page.$n (ko) is in Hangul ($hangul syllables)"; else
    fail "$page.$n (ko) is in Hangul" "only $hangul Hangul syllables"; fi
  check "$page.$n (ko) shows no character groff could not read" "" "$(LC_ALL=C.UTF-8 grep -P '\x{FFFD}|\\\[u' "$text")"
done

# Each launcher is a valid desktop entry whose call pelvan-output recognises as
# a request: exit code 1 and no window (a mistyped call would open the help
# window, or fail to and end with 0).
for launcher in "$doc"/examples/*.desktop; do
  name=$(basename "$launcher")
  check_true "$name is a valid desktop entry" desktop-file-validate "$launcher"
  # A Korean desktop shows the launcher under its Korean name.
  check_true "$name has a Korean Name[ko]" env LC_ALL=C.UTF-8 grep -qP '^Name\[ko\]=.*[\x{AC00}-\x{D7A3}]' "$launcher"
  # Its icon is one of the package's, found in the theme at every size.
  icon=$(sed -n 's/^Icon=//p' "$launcher")
  case " $theme_icon_names " in *" $icon "*) ;; *) fail "$name's icon is one of the package's" "Icon=$icon" ;; esac
  check "$name's icon $icon is in the theme" "$(theme_icon_files | grep -c "/$icon\\.")" \
    "$(find "$theme" -name "$icon.*" | wc -l)"
  call=$(sed -n 's/^Exec=//p' "$launcher")
  case $call in pelvan-output\ *) ;; *) fail "$name calls pelvan-output" "Exec=$call"; continue ;; esac
  status=0
  env -u DISPLAY PATH="$bin:$PATH" $call >"$scratch/out" 2>&1 || status=$?
  check "$name: '$call' is a request (exit code 1, nothing printed)" 1 "$status$(cat "$scratch/out")"
done
check "the launchers' calls" "pelvan-output 0x261|pelvan-output 0x261,0x55,1,2,0,0|" \
  "$(sed -n 's/^Exec=//p' "$doc"/examples/*.desktop | sort | tr '\n' '|')"

# The installed lister runs on its own and ends with a summary line.
check_match "the installed pelvan-list ends with its summary" '(.*
)?(No warning-light unit|Units that open for writing)[^
]*' "$("$bin/pelvan-list" 2>&1)"
# ...and finds its Korean messages in the installed tree.
check_match "the installed pelvan-list speaks Korean" '(.*
)?(연결된 경광등|쓰기용으로 열리는 경광등)[^
]*' "$(LOCPATH=$korean_locpath LC_ALL=ko_KR.UTF-8 "$bin/pelvan-list" 2>&1)"
finish
