#!/usr/bin/env bash
# The .deb: built by CPack from the build tree into <build>/packages, its
# control fields, its file list, and its files in place once unpacked.
# Usage: check_deb.sh BUILD_DIR SCRATCH_DIR [ARCHITECTURE [RUNNER]]
#   a cross build's package names its Debian ARCHITECTURE (default: this
#   machine's), and its programs run under RUNNER (qemu-user, say).
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
source "$(dirname "$0")/theme_icons.sh"
export LC_ALL=C
build=$1 scratch=$2 architecture=${3:-$(dpkg --print-architecture)}
read -ra runner <<<"${4:-}"
rm -rf "$scratch" && mkdir -p "$scratch"

(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$scratch/cpack.log" 2>&1 \
  || give_up "cpack: $(tail -n 20 "$scratch/cpack.log")"
debs=("$build"/packages/pelvan-output_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || give_up "expected one .deb in $build/packages: ${debs[*]}"
deb=${debs[0]}

control() { dpkg-deb -f "$deb" "$1"; }
check "Package" pelvan-output "$(control Package)"
check "Architecture" "$architecture" "$(control Architecture)"
check_match "Version" '[0-9]+\.[0-9]+\.[0-9]+' "$(control Version)"
check "Section" utils "$(control Section)"
check_match "Maintainer" '.+' "$(control Maintainer)"
# Depends is derived from what the programs and the help-window module link
# (and adduser, for the maintainer script that makes pelvan-serve's user);
# the programs list the units from sysfs themselves, so libudev is not among them.
depends=$(control Depends)
for library in libc6 libx11-6 libxft2 libfontconfig1 libmicrohttpd12 adduser; do
  check_match "Depends names $library" "(.*, )?$library( .*)?(, .*)?" "$depends"
done
# The help window needs a face that draws Hangul.
check_match "Depends names the Korean fonts" "(.*, )?fonts-nanum-coding \| fonts-nanum \| fonts-noto-cjk \|.*" "$depends"
check "Depends names no libudev" "" "$(grep -o 'libudev[^,]*' <<<"$depends")"
check "Description" "switch a USB warning light from the command line" "$(control Description | head -n 1)"

# Every file under /usr, owned by root, with these modes.
multiarch=$(dpkg-architecture -a "$architecture" -qDEB_HOST_MULTIARCH 2>/dev/null)
expected="-rwxr-xr-x root/root ./usr/bin/pelvan-list
-rwxr-xr-x root/root ./usr/bin/pelvan-output
-rwxr-xr-x root/root ./usr/bin/pelvan-serve
-rw-r--r-- root/root ./usr/lib/systemd/system/pelvan-serve.service
-rw-r--r-- root/root ./usr/lib/systemd/system/pelvan-serve.socket
-rw-r--r-- root/root ./usr/lib/udev/rules.d/70-pelvan-output.rules
-rw-r--r-- root/root ./usr/lib/$multiarch/pelvan-output/pelvan-output-help.so
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/copyright
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/examples/pelvan-output-red-buzzer-0x261.desktop
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/examples/pelvan-output-reset-0x261.desktop
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/user-guide.ko.md
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/user-guide.md
-rw-r--r-- root/root ./usr/share/locale/ko/LC_MESSAGES/pelvan-list.mo
-rw-r--r-- root/root ./usr/share/man/ko/man1/pelvan-list.1.gz
-rw-r--r-- root/root ./usr/share/man/ko/man1/pelvan-output.1.gz
-rw-r--r-- root/root ./usr/share/man/ko/man8/pelvan-serve.8.gz
-rw-r--r-- root/root ./usr/share/man/man1/pelvan-list.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/pelvan-output.1.gz
-rw-r--r-- root/root ./usr/share/man/man8/pelvan-serve.8.gz
$(theme_icon_files | sed 's|^|-rw-r--r-- root/root ./usr/|')"
expected=$(sort -k3 <<<"$expected")  # where the multiarch folder sorts depends on its name
check "files, owners and modes" "$expected" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3)"

# Debian's own checks: lintian finds no error and no warning (it runs as
# root in CI, which it only notes), and the packed programs carry Debian's
# hardening. Control-flow protection is not asked for: Debian 12's C library
# has none to build on (cmake/hardening.cmake). The help window's module calls
# no libc function that fortifying would change (its one candidate, poll, is
# called with a size the compiler sees), so hardening-check, which looks for
# fortified calls, is told not to ask for them there.
check_true "lintian finds no error or warning" lintian --fail-on error,warning "$deb"
root=$scratch/root
dpkg -x "$deb" "$root" || give_up "dpkg -x cannot unpack $deb"
check_true "the programs are hardened" \
  hardening-check --nocfprotection "$root/usr/bin/pelvan-output" "$root/usr/bin/pelvan-list" "$root/usr/bin/pelvan-serve"
check_true "the help window's module is hardened" \
  hardening-check --nocfprotection --nofortify "$root/usr/lib/$multiarch/pelvan-output/pelvan-output-help.so"

# The maintainer scripts: postinst makes the group and the service's user and
# applies the rule to plugged-in units (the lifecycle test runs it), prerm
# stops the service, postrm takes away on purge the links that enabling the
# units made. All are executable and valid shell, and harmless where systemd
# does not run (a chroot, a container).
dpkg-deb -e "$deb" "$scratch/control"
check "maintainer scripts" "postinst postrm prerm" "$(cd "$scratch/control" && ls | grep -vxE 'control|md5sums' | paste -sd' ')"
for script in postinst postrm prerm; do
  check_true "$script is executable" test -x "$scratch/control/$script"
  check_true "$script is valid shell" sh -n "$scratch/control/$script"
done
check_true "prerm works without systemd" env PATH=/nonexistent /bin/sh "$scratch/control/prerm" remove
check_true "postrm works without systemd" env PATH=/nonexistent /bin/sh "$scratch/control/postrm" purge

# Unpacked into a scratch root, the files land where udev, man and the shell look.
for file in udev/rules.d/70-pelvan-output.rules systemd/system/pelvan-serve.service systemd/system/pelvan-serve.socket; do
  check_true "the packaged $(basename "$file") is the source's" \
    cmp "$root/usr/lib/$file" "$(dirname "$0")/../../packaging/$(basename "$file")"
done
for page in man1/pelvan-output.1 man1/pelvan-list.1 man8/pelvan-serve.8; do
  name=$(basename "$page" | cut -d. -f1)
  check "man finds $page.gz" "$root/usr/share/man/$page.gz" "$(MANPATH=$root/usr/share/man man -w "$name" 2>&1)"
done
status=0
env -u DISPLAY LD_DEBUG=files "${runner[@]}" "$root/usr/bin/pelvan-output" 0x261 2>"$scratch/request.ld" || status=$?
check "the unpacked pelvan-output 0x261: exit code" 1 "$status"
# A request loads nothing of the help window.
check "a request loads none of the help window's libraries" "" \
  "$(grep -oE "file=[^ ]*(libX11|libXft|libfontconfig|pelvan-output-help)[^ ]*" "$scratch/request.ld" | sort -u)"
# It lists the units from sysfs itself: the C library is all it loads, as for
# pelvan-list.
check "a request loads the C library alone" libc.so.6 \
  "$(sed -n 's/.*file=\([^ ]*\) \[0\];  needed by .*/\1/p' "$scratch/request.ld" | sort -u | paste -sd' ')"
# (On ARM a program with stack protection also names the C library's loader,
# which holds the stack guard there.)
check "pelvan-list needs the C library alone" libc.so.6 \
  "$(readelf -d "$root/usr/bin/pelvan-list" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux' | paste -sd' ')"
# Without a request the program loads its help-window module from the unpacked
# tree (here it finds no display and prints the help text). It loads the file
# that it opened and checked, through /proc/self/fd; the module is the one
# that links Xlib.
status=0
env -u DISPLAY LD_DEBUG=files "${runner[@]}" "$root/usr/bin/pelvan-output" >"$scratch/help.out" 2>"$scratch/help.ld" \
  || status=$?
check "the unpacked pelvan-output without a request: exit code" 0 "$status"
if grep -qE "file=/proc/self/fd/[0-9]+ .*dynamically loaded" "$scratch/help.ld" \
   && grep -qE "file=libX11[^ ]* .*needed by /proc/self/fd/[0-9]+" "$scratch/help.ld"; then
  pass "the help-window module is loaded, as the file that was checked"
else
  fail "the help-window module is loaded, as the file that was checked" "$(grep 'file=.*\(help\|fd\)' "$scratch/help.ld")"
fi
check "the help text has 13 lines" 13 "$(wc -l <"$scratch/help.out")"
finish
