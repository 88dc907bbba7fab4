#!/usr/bin/env bash
# The .deb on this machine, as a Debian user handles it: `apt install` puts the
# programs where the shell and man find them, creates the group pelvan and the
# system user pelvan-serve, and leaves the service's units disabled; once the
# administrator enables them, an upgrade keeps them enabled and `apt remove`
# takes every file away but leaves the links for a reinstall, the user and the
# group staying; `apt purge` then removes the links, and dpkg forgets the
# package, so that a new install starts out disabled.
# Needs root; leaves a package of the same name that is already installed alone.
# Usage: check_deb_lifecycle.sh DEB SCRATCH_DIR
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
export LC_ALL=C DEBIAN_FRONTEND=noninteractive
deb=$(realpath "$1") scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
# A machine where this cannot run: ctest counts the test as skipped.
skip_all() { skip "installing, removing and purging the package" "$1"; exit 77; }

[ "$(id -u)" = 0 ] || skip_all "installing a package needs root"
status() { dpkg-query -W -f='${Status}' pelvan-output 2>/dev/null || true; }
[ -z "$(status)" ] || [[ "$(status)" == *not-installed ]] || skip_all "pelvan-output is already on this machine ($(status))"
# Gone from dpkg's records: never installed, or removed with nothing left.
forgotten() { [ -z "$(status)" ] || [[ "$(status)" == *not-installed ]]; }

# Other test runs may hold dpkg's lock for a while.
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
# The user and the group that this run makes go again at its end.
cleanup='"${apt[@]}" purge pelvan-output >/dev/null 2>&1 || true'
getent passwd pelvan-serve >/dev/null || cleanup+='; userdel pelvan-serve 2>/dev/null || true'
getent group pelvan >/dev/null || cleanup+='; groupdel pelvan 2>/dev/null || true'
trap "$cleanup" EXIT

"${apt[@]}" install "$deb" >"$scratch/install.log" 2>&1 || give_up "apt install: $(tail -n 20 "$scratch/install.log")"
check "installed: dpkg's status" "install ok installed" "$(status)"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
check "installed: every file of the package" "" "$(for file in $files; do [ -f "$file" ] || echo "$file"; done)"
check "installed: the shell finds pelvan-output" /usr/bin/pelvan-output "$(command -v pelvan-output)"
code=0; env -u DISPLAY pelvan-output 0x261 || code=$?
check "installed: pelvan-output 0x261 exit code" 1 "$code"
check "installed: man finds pelvan-list" /usr/share/man/man1/pelvan-list.1.gz "$(man -w pelvan-list 2>&1)"

# The service's user: a system account without a login or a home, in the
# group that the udev rule gives the units' nodes to.
IFS=: read -r _ _ uid gid _ home shell <<<"$(getent passwd pelvan-serve)"
check_match "installed: pelvan-serve has a system uid" '[1-9][0-9]{0,2}' "$uid"
check "installed: pelvan-serve's group" pelvan "$(getent group "$gid" | cut -d: -f1)"
check "installed: pelvan-serve's home and shell" "/nonexistent /usr/sbin/nologin no-home" \
  "$home $shell $([ -e /nonexistent ] && echo home || echo no-home)"
check_match "installed: the group pelvan has a system gid" '[1-9][0-9]{0,2}' "$(getent group pelvan | cut -d: -f3)"
# The units are there, valid for systemd (the program and the man page they
# name included), and disabled: nothing starts them.
check_true "installed: systemd-analyze verify finds the units sound" \
  systemd-analyze verify /usr/lib/systemd/system/pelvan-serve.socket /usr/lib/systemd/system/pelvan-serve.service
for unit in pelvan-serve.socket pelvan-serve.service; do
  check "installed: $unit is disabled" disabled "$(systemctl --root=/ is-enabled $unit 2>&1)"
done
check "installed: no links to the units under /etc/systemd" "" "$(find /etc/systemd -name 'pelvan-serve.*' 2>/dev/null)"
# The administrator enables the service (and with it its socket).
systemctl --root=/ enable pelvan-serve.service >"$scratch/enable.log" 2>&1 || give_up "systemctl enable: $(cat "$scratch/enable.log")"
links=$(find /etc/systemd -name 'pelvan-serve.*' | sort | tr '\n' ' ')
check "enabled: the links to both units" \
  "/etc/systemd/system/multi-user.target.wants/pelvan-serve.service /etc/systemd/system/sockets.target.wants/pelvan-serve.socket " \
  "$links"
# Installing again (as an upgrade does) finds the user and the group there,
# and the units enabled.
"${apt[@]}" install --reinstall "$deb" >"$scratch/reinstall.log" 2>&1 \
  || give_up "apt install --reinstall: $(tail -n 20 "$scratch/reinstall.log")"
check "reinstalled: pelvan-serve keeps its uid" "$uid" "$(getent passwd pelvan-serve | cut -d: -f3)"
check "reinstalled: the units stay enabled" "enabled enabled" \
  "$(systemctl --root=/ is-enabled pelvan-serve.service pelvan-serve.socket 2>&1 | tr '\n' ' ' | sed 's/ $//')"

"${apt[@]}" remove pelvan-output >"$scratch/remove.log" 2>&1 || give_up "apt remove: $(tail -n 20 "$scratch/remove.log")"
check "removed: only the purge is left" "deinstall ok config-files" "$(status)"
check "removed: no file left" "" \
  "$(for file in $files /usr/lib/*/pelvan-output /usr/share/doc/pelvan-output; do [ ! -e "$file" ] || echo "$file"; done)"
check "removed: the links stay for a reinstall" "$links" "$(find /etc/systemd -name 'pelvan-serve.*' | sort | tr '\n' ' ')"
# Files elsewhere may still belong to them.
check_true "removed: the user pelvan-serve stays" getent passwd pelvan-serve
check_true "removed: the group pelvan stays" getent group pelvan

"${apt[@]}" purge pelvan-output >"$scratch/purge.log" 2>&1 || give_up "apt purge: $(tail -n 20 "$scratch/purge.log")"
check_true "purged: dpkg has forgotten the package" forgotten
check "purged: dpkg keeps nothing of it" "" "$(ls /var/lib/dpkg/info/pelvan-output.* 2>/dev/null)"
check "purged: no links to the units, no record of them" "" \
  "$(find /etc/systemd /var/lib/systemd/deb-systemd-helper-enabled -name '*pelvan-serve.*' 2>/dev/null)"

# A new install after the purge starts out disabled.
"${apt[@]}" install "$deb" >"$scratch/install-again.log" 2>&1 || give_up "apt install: $(tail -n 20 "$scratch/install-again.log")"
check "installed after the purge: the units are disabled" "disabled disabled" \
  "$(systemctl --root=/ is-enabled pelvan-serve.service pelvan-serve.socket 2>&1 | tr '\n' ' ' | sed 's/ $//')"
"${apt[@]}" purge pelvan-output >"$scratch/purge-again.log" 2>&1 || give_up "apt purge: $(tail -n 20 "$scratch/purge-again.log")"
check_true "purged again: dpkg has forgotten the package" forgotten
finish
