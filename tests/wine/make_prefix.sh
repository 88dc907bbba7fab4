#!/usr/bin/env bash
# Makes the suite's Wine prefix once per build folder: private Korean and
# English locales, a fresh prefix (64-bit, running 32-bit programs too), and the settings that
# the checks rely on. Kept while this script is unchanged.
source "$(dirname "$0")/lib.sh"

stamp=$(sha256sum "$0" | cut -c1-16)
if [ "$(cat "$WINEPREFIX/.pelvan-ready" 2>/dev/null)" == "$stamp" ]; then
  echo "ok: the Wine prefix is ready"
  exit 0
fi

set -e
trap 'echo "FAILED: making the Wine prefix" >&2' ERR
rm -rf "$WINEPREFIX" "$LOCPATH"
mkdir -p "$LOCPATH"
# localedef warns about the locales' own sources; the result is complete.
for locale in ko_KR en_US; do
  localedef -i $locale -f UTF-8 "$LOCPATH/$locale.UTF-8" || [ -f "$LOCPATH/$locale.UTF-8/LC_CTYPE" ]
done
use_korean_locale

start_display
trap stop_all EXIT
"${no_aslr[@]}" /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
# Its setup may outlast it (on two busy cores reg.exe was not there yet).
wineserver -w
# Wine's own caption-button glyphs: this Wine does not find its font folder.
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

for reg in /usr/lib/wine/wine64 /usr/lib/wine/wine; do
  # The help font's face has a fixed stand-in, the same on every machine. The
  # name is stored in UTF-16, so it matches under either locale.
  "${no_aslr[@]}" "$reg" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v '굴림' /t REG_SZ /d NanumGothicCoding /f
done >/dev/null
# Wine draws the window frame itself: the X window is the whole 570 x 400
# window, and a close takes effect at once.
"${no_aslr[@]}" /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
# Wine's HID bus lists hidraw units only without its SDL part.
"${no_aslr[@]}" /usr/lib/wine/wine64 reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f >/dev/null
# The registry reaches the disk when the server ends by itself.
wineserver -w

echo "$stamp" > "$WINEPREFIX/.pelvan-ready"
echo "ok: made the Wine prefix"
