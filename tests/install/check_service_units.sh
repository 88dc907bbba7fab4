#!/usr/bin/env bash
# pelvan-serve's systemd units: the service runs sandboxed as its own
# unprivileged user, with an exposure of 2.0 or less as systemd-analyze scores
# it (the figure is printed); the socket listens on loopback alone; reload
# and restart are set.
# Usage: check_service_units.sh UNIT_DIR SCRATCH_DIR
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
export LC_ALL=C.UTF-8
units=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"

# systemd-analyze reads the units as systemd would, without a running systemd:
# a line for each setting it weighs, then the overall figure on a scale of 10.
(cd "$units" && systemd-analyze security --offline=true --no-pager pelvan-serve.service) >"$scratch/security" 2>&1 \
  || give_up "systemd-analyze security: $(cat "$scratch/security")"
exposure=$(sed -n 's/^→ Overall exposure level for pelvan-serve.service: \([0-9.]*\) .*/\1/p' "$scratch/security")
echo "exposure of pelvan-serve.service: ${exposure:-none}"
if [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'; then
  pass "the exposure is 2.0 or less ($exposure)"
else
  fail "the exposure is 2.0 or less" "${exposure:-no figure}; what counts: $(grep '✗' "$scratch/security")"
fi

value() { sed -n "s/^$2=//p" "$units/$1"; }
# The user and the group the package creates: never root, never a transient
# user (which the group of the units' nodes would not reach).
check "the service's user" pelvan-serve "$(value pelvan-serve.service User)"
check "the service's group" pelvan "$(value pelvan-serve.service Group)"
check "no transient user" "" "$(value pelvan-serve.service DynamicUser)"
# The units' nodes are the only devices it sees.
check "the devices it may open" "char-hidraw rw" "$(value pelvan-serve.service DeviceAllow)"
# The signals are kept in /var/lib/pelvan-serve, which systemd makes writable
# under ProtectSystem=strict; the program's default is the same folder.
check "the state directory" "pelvan-serve 0700 strict" \
  "$(value pelvan-serve.service StateDirectory) $(value pelvan-serve.service StateDirectoryMode) $(value pelvan-serve.service ProtectSystem)"
# Started by its socket, which is on loopback only.
check "the service needs its socket" pelvan-serve.socket "$(value pelvan-serve.service Requires)"
check "the socket's address" 127.0.0.1:8261 "$(value pelvan-serve.socket ListenStream)"
# `systemctl reload` reads the configuration again (SIGHUP); a crash is
# followed by a new start, a bad configuration (status 2) is not.
check "the reload" '/bin/kill -HUP $MAINPID' "$(value pelvan-serve.service ExecReload)"
check "the restart after a failure" "on-failure 2" \
  "$(value pelvan-serve.service Restart) $(value pelvan-serve.service RestartPreventExitStatus)"
finish
