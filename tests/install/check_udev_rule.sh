#!/usr/bin/env bash
# The udev rule grants the seat's user and the group pelvan this vendor's
# hidraw nodes and nothing more.
# Usage: check_udev_rule.sh RULE_FILE
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
export LC_ALL=C
rule_file=$1

# Loaded before 73-seat-late.rules, which turns the uaccess tag into access.
name=$(basename "$rule_file")
if [[ "$name" < "73-seat-late.rules" ]]; then pass "$name sorts before 73-seat-late.rules"; else
  fail "$name sorts before 73-seat-late.rules"; fi

check "the active lines" 'KERNEL=="hidraw*", ATTRS{idVendor}=="10f7", TAG+="uaccess", GROUP="pelvan", MODE="0660"' \
  "$(grep -vE '^[[:space:]]*(#|$)' "$rule_file")"
check 'no MODE="0666" anywhere' "" "$(grep 'MODE="0666"' "$rule_file")"
check_true "the reload instructions" grep -q 'udevadm control --reload && udevadm trigger' "$rule_file"
finish
