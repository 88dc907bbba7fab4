#!/usr/bin/env bash
# The .deb on this machine, as a Debian user handles it: `apt install` puts the
# programs where the shell and man find them, creates the group pelvan and the
# system user pelvan-serve, and leaves the service's units disabled; `apt
# remove` takes every file away and leaves no trace in dpkg's records (no
# half-removed state waiting for a purge), the user and the group staying;
# `apt purge` afterwards has nothing left to do.
# Needs root; leaves a package of the same name that is already installed alone.
# Usage: check_deb_lifecycle.sh DEB SCRATCH_DIR
set -euo pipefail
export LC_ALL=C DEBIAN_FRONTEND=noninteractive
deb=$(realpath "$1") scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" = 0 ] || skip "installing a package needs root"
status() { dpkg-query -W -f='${Status}' pelvan-output 2>/dev/null || true; }
[ -z "$(status)" ] || [[ "$(status)" == *not-installed ]] || skip "pelvan-output is already on this machine ($(status))"

# Other test runs may hold dpkg's lock for a while.
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
# The user and the group that this run makes go again at its end.
cleanup="\"\${apt[@]}\" purge pelvan-output >/dev/null 2>&1 || true"
getent passwd pelvan-serve >/dev/null || cleanup+="; userdel pelvan-serve 2>/dev/null || true"
getent group pelvan >/dev/null || cleanup+="; groupdel pelvan 2>/dev/null || true"
trap "$cleanup" EXIT

"${apt[@]}" install "$deb" >"$scratch/install.log" 2>&1 || fail "apt install: $(tail -n 20 "$scratch/install.log")"
[ "$(status)" = "install ok installed" ] || fail "installed, dpkg says: $(status)"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
for file in $files; do [ -f "$file" ] || fail "installed, $file is missing"; done
[ "$(command -v pelvan-output)" = /usr/bin/pelvan-output ] || fail "the shell finds $(command -v pelvan-output)"
code=0; env -u DISPLAY pelvan-output 0x261 || code=$?
[ $code = 1 ] || fail "the installed pelvan-output 0x261 ended with $code, not 1"
[ "$(man -w pelvan-list)" = /usr/share/man/man1/pelvan-list.1.gz ] || fail "man finds $(man -w pelvan-list)"

# The service's user: a system account without a login or a home, in the
# group that the udev rule gives the units' nodes to.
IFS=: read -r _ _ uid gid _ home shell <<<"$(getent passwd pelvan-serve)" || fail "no user pelvan-serve"
[ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] || fail "pelvan-serve has the uid $uid, not a system one"
[ "$(getent group "$gid" | cut -d: -f1)" = pelvan ] || fail "pelvan-serve's group is $(getent group "$gid")"
[ "$home" = /nonexistent ] && [ ! -e /nonexistent ] || fail "pelvan-serve's home: $home"
[ "$shell" = /usr/sbin/nologin ] || fail "pelvan-serve's shell: $shell"
gid_pelvan=$(getent group pelvan | cut -d: -f3)
[ "$gid_pelvan" -lt 1000 ] || fail "the group pelvan has the gid $gid_pelvan, not a system one"
# The units are there and disabled: nothing starts them.
for unit in pelvan-serve.socket pelvan-serve.service; do
  state=$(systemctl --root=/ is-enabled $unit 2>&1) || true
  [ "$state" = disabled ] || fail "installed, $unit is $state"
done
[ -z "$(find /etc/systemd -name 'pelvan-serve.*' 2>/dev/null)" ] || fail "links to the units under /etc/systemd"
# A second installation (an upgrade in place) finds the user and the group there.
"${apt[@]}" install --reinstall "$deb" >"$scratch/reinstall.log" 2>&1 || fail "apt reinstall: $(tail -n 20 "$scratch/reinstall.log")"
[ "$(getent passwd pelvan-serve | cut -d: -f3)" = "$uid" ] || fail "reinstalled, pelvan-serve's uid changed"

"${apt[@]}" remove pelvan-output >"$scratch/remove.log" 2>&1 || fail "apt remove: $(tail -n 20 "$scratch/remove.log")"
[ -z "$(status)" ] || [[ "$(status)" == *not-installed ]] || fail "removed, dpkg says: $(status)"
for file in $files /usr/lib/*/pelvan-output /usr/share/doc/pelvan-output; do
  [ ! -e "$file" ] || fail "removed, $file is still there"
done
leftovers=$(ls /var/lib/dpkg/info/pelvan-output.* 2>/dev/null || true)
[ -z "$leftovers" ] || fail "removed, dpkg still keeps: $leftovers"
# Files elsewhere may still belong to them.
getent passwd pelvan-serve >/dev/null && getent group pelvan >/dev/null || fail "removed, the user or the group went too"

# Once removed, dpkg has forgotten the package: apt either purges nothing or
# does not know the name any more.
"${apt[@]}" purge pelvan-output >"$scratch/purge.log" 2>&1 || grep -q 'Unable to locate package pelvan-output' "$scratch/purge.log" \
  || fail "apt purge: $(tail -n 20 "$scratch/purge.log")"
[ -z "$(status)" ] || [[ "$(status)" == *not-installed ]] || fail "purged, dpkg says: $(status)"
echo "deb $(basename "$deb"): installs, removes and purges cleanly"
