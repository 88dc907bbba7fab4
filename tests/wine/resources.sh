#!/usr/bin/env bash
# The resources of both Windows programs, read back two ways: what the files
# hold (wrestool, icotool: each icon at each size byte for byte as the build
# rendered it; the manifest's text), and what Windows makes of them
# (resource_report under Wine: the icons a shortcut's Change Icon offers, in
# their order, each drawn at each size as rendered; the version details that
# Explorer shows, in English and in Korean; the manifest as the loader reads it).
source "$(dirname "$0")/lib.sh"

: "${RESOURCE_REPORT_EXE:?}" "${WINDOWS_ICONS_DIR:?}" "${PROJECT_VERSION:?}"
work="$WINE_SUITE_DIR/resources.$WINE_ARCH"
rm -rf "$work" && mkdir -p "$work"
icons=(pelvan-output pelvan-output-all-off pelvan-output-red pelvan-output-yellow pelvan-output-green pelvan-output-buzzer)
sizes=(16 24 32 48 256)

# The type and name of each resource, a line each: "14 1" is icon group 1.
resources() { wrestool -l "$1" | sed -n 's/^--type=\([0-9]*\) --name=\([0-9]*\) .*/\1 \2/p' | grep -v '^3 '; }
z_path() { printf 'Z:%s' "${1//\//\\}"; }

# What the files hold.
check "pelvan-output.exe: six icon groups, the version details, the manifest" \
  "$(printf '14 %s\n' 1 2 3 4 5 6; printf '16 1\n24 1')" "$(resources "$PROGRAM_EXE")"
check "pelvan-list.exe: the version details and the manifest, no icons" "$(printf '16 1\n24 1')" "$(resources "$LISTER_EXE")"
for group in 1 2 3 4 5 6; do
  icon=${icons[group - 1]} ico="$work/$group.ico"
  wrestool -x -t14 -n "$group" -o "$ico" "$PROGRAM_EXE"
  check "icon $((group - 1)) ($icon): its sizes, 32-bit" "$(printf -- '--width=%s --bit-depth=32\n' "${sizes[@]}")" \
    "$(icotool -l "$ico" | sed -n 's/.*\(--width=[0-9]*\) .*\(--bit-depth=[0-9]*\).*/\1 \2/p')"
  mkdir -p "$work/$group" && icotool -x -o "$work/$group" "$ico"
  for size in "${sizes[@]}"; do
    check_true "icon $((group - 1)) at $size px is the build's $icon.png" \
      cmp "$work/$group/$(basename "$ico" .ico)_"*"_${size}x${size}x32.png" "$WINDOWS_ICONS_DIR/$size/$icon.png"
  done
done
for program in "$PROGRAM_EXE" "$LISTER_EXE"; do
  check_match "$(basename "$program"): the manifest runs it as the user who starts it" \
    '.*<requestedExecutionLevel level="asInvoker" uiAccess="false"/>.*' "$(wrestool -x --raw -t24 -n1 "$program" | tr -d '\n')"
done

# What Windows makes of them.
start_session
# expected_details NAME DESCRIPTION LANGUAGE COPYRIGHT_TAIL: the version details of NAME.exe in one language.
expected_details() {
  local name=$1 description=$2 language=$3 licence=$4
  printf '%s\n' "$language CompanyName=pelvan-output developers" "$language FileDescription=$description" \
    "$language FileVersion=$PROJECT_VERSION" "$language InternalName=$name" \
    "$language LegalCopyright=Copyright (c) 2026 the pelvan-output developers, $licence" \
    "$language OriginalFilename=$name.exe" "$language ProductName=pelvan-output" "$language ProductVersion=$PROJECT_VERSION"
}
manifest_read="run_level=1 ui_access=0
supported_os=4"

report=$(wine_run "$RESOURCE_REPORT_EXE" "$(z_path "$PROGRAM_EXE")" "$(z_path "$work")" "${sizes[@]}")
check "Windows reads pelvan-output.exe's resources" 0 $?
check "Change Icon offers six icons" icons=6 "$(grep '^icons=' <<<"$report")"
check "each icon is drawn at each size" "" "$(grep '^icon=' <<<"$report" | grep -vE '^icon=[0-9] size=([0-9]+) got=\1x\1$')"
for index in 0 1 2 3 4 5; do
  for size in "${sizes[@]}"; do
    # Over a background, so that fully transparent pixels compare equal whatever colour they hold.
    convert -size "${size}x$size" -depth 8 "bgra:$work/$index-$size.bgra" -background magenta -flatten "$work/drawn.png"
    convert "$WINDOWS_ICONS_DIR/$size/${icons[index]}.png" -background magenta -flatten "$work/rendered.png"
    drawn=$(compare -metric AE -fuzz 2% "$work/drawn.png" "$work/rendered.png" null: 2>&1)
    check "icon $index drawn at $size px is ${icons[index]}: pixels that differ" 0 "$drawn"
  done
done
check "pelvan-output.exe's version details, English and Korean" \
  "translations=0409,0412
$(expected_details pelvan-output "pelvan-output: switches a USB warning light" 0409 "MIT License")
$(expected_details pelvan-output "pelvan-output: USB 경광등 제어" 0412 "MIT 라이선스")
file_version=$PROJECT_VERSION.0
$manifest_read" "$(grep -vE '^icons?=' <<<"$report")"

report=$(wine_run "$RESOURCE_REPORT_EXE" "$(z_path "$LISTER_EXE")")
check "pelvan-list.exe's resources, as Windows reads them" "icons=0
translations=0409,0412
$(expected_details pelvan-list "pelvan-list: lists the attached USB warning lights" 0409 "MIT License")
$(expected_details pelvan-list "pelvan-list: 연결된 USB 경광등 목록" 0412 "MIT 라이선스")
file_version=$PROJECT_VERSION.0
$manifest_read" "$report"
finish
