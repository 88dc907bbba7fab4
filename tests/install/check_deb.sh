#!/usr/bin/env bash
# The .deb: built by CPack from the build tree into <build>/packages, its
# control fields, its file list, and its files in place once unpacked.
# Usage: check_deb.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
export LC_ALL=C
build=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$scratch/cpack.log" 2>&1 \
  || fail "cpack: $(tail -n 20 "$scratch/cpack.log")"
debs=("$build"/packages/pelvan-output_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $build/packages: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pelvan-output ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# Depends is derived from what the programs and the help-window module link.
depends=$(field Depends)
for library in libc6 libudev1 libx11-6 libxft2 libfontconfig1; do
  [[ ", $depends," =~ ,\ $library[\ ,] ]] || fail "Depends lacks $library: $depends"
done
[ "$(field Description | head -n 1)" = "switch a USB warning light from the command line" ] \
  || fail "Description: $(field Description | head -n 1)"

# Every file under /usr, owned by root, with these modes.
expected="-rwxr-xr-x root/root ./usr/bin/pelvan-list
-rwxr-xr-x root/root ./usr/bin/pelvan-output
-rw-r--r-- root/root ./usr/lib/pelvan-output/pelvan-output-help.so
-rw-r--r-- root/root ./usr/lib/udev/rules.d/70-pelvan-output.rules
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/LICENSE
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/README.md
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/copyright
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/examples/pelvan-output-red-buzzer-0x261.desktop
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/examples/pelvan-output-reset-0x261.desktop
-rw-r--r-- root/root ./usr/share/locale/ko/LC_MESSAGES/pelvan-list.mo
-rw-r--r-- root/root ./usr/share/man/ko/man1/pelvan-list.1
-rw-r--r-- root/root ./usr/share/man/ko/man1/pelvan-output.1
-rw-r--r-- root/root ./usr/share/man/man1/pelvan-list.1
-rw-r--r-- root/root ./usr/share/man/man1/pelvan-output.1"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3)
[ "$actual" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$actual"))"

# The maintainer script that applies the rule to plugged-in units: executable,
# valid shell, and harmless where udev does not run (a chroot, a container).
dpkg-deb -e "$deb" "$scratch/control"
[ -x "$scratch/control/postinst" ] || fail "postinst is not executable"
sh -n "$scratch/control/postinst" || fail "postinst is not valid shell"
PATH=/nonexistent /bin/sh "$scratch/control/postinst" configure || fail "postinst fails without udevadm"

# Unpacked into a scratch root, the files land where udev, man and the shell look.
root=$scratch/root
dpkg -x "$deb" "$root"
cmp "$root/usr/lib/udev/rules.d/70-pelvan-output.rules" "$(dirname "$0")/../../packaging/70-pelvan-output.rules" \
  || fail "the packaged rule differs from the source"
MANPATH=$root/usr/share/man man -w pelvan-output >/dev/null 2>&1 || [ -f "$root/usr/share/man/man1/pelvan-output.1" ] \
  || fail "man page not found"
status=0
env -u DISPLAY LD_DEBUG=files "$root/usr/bin/pelvan-output" 0x261 2>"$scratch/request.ld" || status=$?
[ "$status" = 1 ] || fail "the unpacked pelvan-output 0x261 ended with $status, not 1"
# A request loads nothing of the help window.
! grep -qE "file=[^ ]*(libX11|libXft|libfontconfig|pelvan-output-help)" "$scratch/request.ld" \
  || fail "a request loaded the help window's libraries"
# Without a request the program loads its help-window module from the unpacked
# tree (here it finds no display and prints the help text).
env -u DISPLAY LD_DEBUG=files "$root/usr/bin/pelvan-output" >"$scratch/help.out" 2>"$scratch/help.ld" \
  || fail "the unpacked pelvan-output without a request did not end with 0"
grep -q "file=$root/usr/bin/../lib/pelvan-output/pelvan-output-help.so .*dynamically loaded" "$scratch/help.ld" \
  || fail "the help-window module was not loaded from $root/usr/lib/pelvan-output"
[ "$(wc -l <"$scratch/help.out")" = 13 ] || fail "the help text is not 13 lines"
echo "deb $(basename "$deb"): ok"
