#!/usr/bin/env bash
# The .deb: built by CPack from the build tree into <build>/packages, its
# control fields, its file list, and its files in place once unpacked.
# Usage: check_deb.sh BUILD_DIR SCRATCH_DIR [ARCHITECTURE [RUNNER]]
#   a cross build's package names its Debian ARCHITECTURE (default: this
#   machine's), and its programs run under RUNNER (qemu-user, say).
set -euo pipefail
export LC_ALL=C
build=$1 scratch=$2 architecture=${3:-$(dpkg --print-architecture)}
read -ra runner <<<"${4:-}"
rm -rf "$scratch" && mkdir -p "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$scratch/cpack.log" 2>&1 \
  || fail "cpack: $(tail -n 20 "$scratch/cpack.log")"
debs=("$build"/packages/pelvan-output_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $build/packages: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pelvan-output ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# Depends is derived from what the programs and the help-window module link.
depends=$(field Depends)
for library in libc6 libx11-6 libxft2 libfontconfig1 adduser; do
  [[ ", $depends," =~ ,\ $library[\ ,] ]] || fail "Depends lacks $library: $depends"
done
# The help window needs a face that draws Hangul.
[[ ", $depends," =~ ,\ fonts-nanum-coding\ \|\ fonts-nanum\ \|\ fonts-noto-cjk\ \| ]] \
  || fail "Depends lacks the Korean fonts: $depends"
# The programs list the units from sysfs themselves: no libudev.
[[ "$depends" != *libudev* ]] || fail "Depends names libudev: $depends"
[ "$(field Description | head -n 1)" = "switch a USB warning light from the command line" ] \
  || fail "Description: $(field Description | head -n 1)"

# Every file under /usr, owned by root, with these modes.
multiarch=$(dpkg-architecture -a "$architecture" -qDEB_HOST_MULTIARCH 2>/dev/null)
expected="-rwxr-xr-x root/root ./usr/bin/pelvan-list
-rwxr-xr-x root/root ./usr/bin/pelvan-output
-rw-r--r-- root/root ./usr/lib/systemd/system/pelvan-serve.service
-rw-r--r-- root/root ./usr/lib/systemd/system/pelvan-serve.socket
-rw-r--r-- root/root ./usr/lib/udev/rules.d/70-pelvan-output.rules
-rw-r--r-- root/root ./usr/lib/$multiarch/pelvan-output/pelvan-output-help.so
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/README.ko.md
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/README.md
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/copyright
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/examples/pelvan-output-red-buzzer-0x261.desktop
-rw-r--r-- root/root ./usr/share/doc/pelvan-output/examples/pelvan-output-reset-0x261.desktop
-rw-r--r-- root/root ./usr/share/locale/ko/LC_MESSAGES/pelvan-list.mo
-rw-r--r-- root/root ./usr/share/man/ko/man1/pelvan-list.1.gz
-rw-r--r-- root/root ./usr/share/man/ko/man1/pelvan-output.1.gz
-rw-r--r-- root/root ./usr/share/man/ko/man8/pelvan-serve.8.gz
-rw-r--r-- root/root ./usr/share/man/man1/pelvan-list.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/pelvan-output.1.gz
-rw-r--r-- root/root ./usr/share/man/man8/pelvan-serve.8.gz"
expected=$(sort -k3 <<<"$expected")  # where the multiarch folder sorts depends on its name
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3)
[ "$actual" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$actual"))"

# Debian's own checks: lintian finds no error and no warning (it runs as
# root in CI, which it only notes), and the packed programs carry Debian's
# hardening. Control-flow protection is not asked for: Debian 12's C library
# has none to build on (cmake/hardening.cmake). The help window's module calls
# no libc function that fortifying would change (its one candidate, poll, is
# called with a size the compiler sees), so hardening-check, which looks for
# fortified calls, is told not to ask for them there.
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 \
  || fail "lintian: $(grep -v 'running with root privileges' "$scratch/lintian.log")"
root=$scratch/root
dpkg -x "$deb" "$root"
hardening-check --nocfprotection "$root/usr/bin/pelvan-output" "$root/usr/bin/pelvan-list" \
  >"$scratch/hardening.log" 2>&1 || fail "hardening-check: $(cat "$scratch/hardening.log")"
hardening-check --nocfprotection --nofortify "$root/usr/lib/$multiarch/pelvan-output/pelvan-output-help.so" \
  >"$scratch/hardening.log" 2>&1 || fail "hardening-check: $(cat "$scratch/hardening.log")"

# The maintainer scripts: postinst makes the group and the service's user and
# applies the rule to plugged-in units, prerm stops the service. Both are
# executable, valid shell, and harmless where neither udev nor systemd runs (a
# chroot, a container). There is no postrm: nothing is left to undo once the
# files are gone, so a removed package is gone at once, not left
# half-installed until purged.
dpkg-deb -e "$deb" "$scratch/control"
[ "$(cd "$scratch/control" && ls | grep -vxE 'control|md5sums' | tr '\n' ' ')" = "postinst prerm " ] \
  || fail "maintainer scripts: $(ls "$scratch/control")"
for script in postinst prerm; do
  [ -x "$scratch/control/$script" ] || fail "$script is not executable"
  sh -n "$scratch/control/$script" || fail "$script is not valid shell"
done
PATH=/nonexistent /bin/sh "$scratch/control/prerm" remove || fail "prerm fails without systemd"

# Unpacked into a scratch root, the files land where udev, man and the shell look.
source=$(dirname "$0")/../../packaging
for file in udev/rules.d/70-pelvan-output.rules systemd/system/pelvan-serve.service systemd/system/pelvan-serve.socket; do
  cmp "$root/usr/lib/$file" "$source/$(basename "$file")" || fail "the packaged $(basename "$file") differs from the source"
done
for page in man1/pelvan-output.1 man1/pelvan-list.1 man8/pelvan-serve.8; do
  name=$(basename "$page" | cut -d. -f1)
  [ "$(MANPATH=$root/usr/share/man man -w "$name" 2>/dev/null)" = "$root/usr/share/man/$page.gz" ] \
    || fail "man does not find $page.gz"
done
status=0
env -u DISPLAY LD_DEBUG=files "${runner[@]}" "$root/usr/bin/pelvan-output" 0x261 2>"$scratch/request.ld" || status=$?
[ "$status" = 1 ] || fail "the unpacked pelvan-output 0x261 ended with $status, not 1"
# A request loads nothing of the help window.
! grep -qE "file=[^ ]*(libX11|libXft|libfontconfig|pelvan-output-help)" "$scratch/request.ld" \
  || fail "a request loaded the help window's libraries"
# Without a request the program loads its help-window module from the unpacked
# tree (here it finds no display and prints the help text). It loads the file
# that it opened and checked, through /proc/self/fd; the module is the one
# that links Xlib.
env -u DISPLAY LD_DEBUG=files "${runner[@]}" "$root/usr/bin/pelvan-output" >"$scratch/help.out" 2>"$scratch/help.ld" \
  || fail "the unpacked pelvan-output without a request did not end with 0"
grep -qE "file=/proc/self/fd/[0-9]+ .*dynamically loaded" "$scratch/help.ld" \
  && grep -qE "file=libX11[^ ]* .*needed by /proc/self/fd/[0-9]+" "$scratch/help.ld" \
  || fail "the help-window module was not loaded from the unpacked tree: $(grep 'file=.*\(help\|fd\)' "$scratch/help.ld")"
[ "$(wc -l <"$scratch/help.out")" = 13 ] || fail "the help text is not 13 lines"
echo "deb $(basename "$deb"): ok"
