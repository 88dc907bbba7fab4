#!/usr/bin/env bash
# pelvan-serve's systemd units: the service runs sandboxed as its own
# unprivileged user, with an exposure of 2.0 or less as systemd-analyze scores
# it (the figure is printed); the socket listens on loopback alone.
# Usage: check_service_units.sh UNIT_DIR SCRATCH_DIR
set -euo pipefail
export LC_ALL=C.UTF-8
units=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }

# systemd-analyze reads the units as systemd would, without a running systemd
# (one line per setting it weighs, then the overall figure on a scale of 10).
(cd "$units" && systemd-analyze security --offline=true --no-pager pelvan-serve.service) >"$scratch/security" 2>&1 \
  || fail "systemd-analyze security: $(cat "$scratch/security")"
exposure=$(sed -n 's/^→ Overall exposure level for pelvan-serve.service: \([0-9.]*\) .*/\1/p' "$scratch/security")
[ -n "$exposure" ] || fail "no exposure figure: $(tail -n 5 "$scratch/security")"
echo "exposure of pelvan-serve.service: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' \
  || fail "exposure $exposure is above 2.0; what counts: $(grep '✗' "$scratch/security")"

value() { sed -n "s/^$2=//p" "$units/$1"; }
# The user and the group the package creates: never root, never a transient
# user (which the group of the units' nodes would not reach).
[ "$(value pelvan-serve.service User)" = pelvan-serve ] || fail "User=$(value pelvan-serve.service User)"
[ "$(value pelvan-serve.service Group)" = pelvan ] || fail "Group=$(value pelvan-serve.service Group)"
[ -z "$(value pelvan-serve.service DynamicUser)" ] || fail "DynamicUser is set"
# The units' nodes are the only devices it sees.
[ "$(value pelvan-serve.service DeviceAllow)" = "char-hidraw rw" ] || fail "DeviceAllow=$(value pelvan-serve.service DeviceAllow)"
# Started by its socket, which is on loopback only.
[ "$(value pelvan-serve.service Requires)" = pelvan-serve.socket ] || fail "the service does not require its socket"
[ "$(value pelvan-serve.socket ListenStream)" = 127.0.0.1:8261 ] || fail "ListenStream=$(value pelvan-serve.socket ListenStream)"
echo "service units: ok"
