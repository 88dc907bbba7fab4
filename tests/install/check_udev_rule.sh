#!/usr/bin/env bash
# The udev rule grants the seat's user this vendor's hidraw nodes and nothing more.
# Usage: check_udev_rule.sh RULE_FILE
set -euo pipefail
export LC_ALL=C
rule_file=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

# Loaded before 73-seat-late.rules, which turns the uaccess tag into access.
name=$(basename "$rule_file")
[[ "$name" < "73-seat-late.rules" ]] || fail "$name sorts after 73-seat-late.rules"

active=$(grep -vE '^[[:space:]]*(#|$)' "$rule_file")
[ "$active" = 'KERNEL=="hidraw*", ATTRS{idVendor}=="10f7", TAG+="uaccess"' ] \
  || fail "active lines: $active"
! grep -q 'MODE="0666"' "$rule_file" || fail 'MODE="0666" in the rule file'

# The headless alternative is there, commented, for the same nodes only.
grep -qE '^#KERNEL=="hidraw\*", ATTRS\{idVendor\}=="10f7", GROUP="[a-z-]+", MODE="0660"$' "$rule_file" \
  || fail "no commented group rule"
grep -q 'udevadm control --reload && udevadm trigger' "$rule_file" || fail "no reload instructions"
echo "udev rule: ok"
