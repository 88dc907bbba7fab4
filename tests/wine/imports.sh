#!/usr/bin/env bash
# The Windows program is a GUI program (no console window flashes up when a
# shortcut runs it) and needs no DLL beyond Windows' own.
# Usage: imports.sh OBJDUMP PROGRAM.exe
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
objdump=$1 program=$2
headers=$("$objdump" -p "$program") || give_up "$objdump cannot read $program"

dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
subsystem=$(sed -n 's/^Subsystem[[:space:]]*\([0-9a-f]*\).*/\1/p' <<<"$headers")
check "imports" "GDI32.DLL KERNEL32.DLL MSVCRT.DLL SETUPAPI.DLL USER32.DLL " "$dlls"
check "subsystem: the Windows GUI" 00000002 "$subsystem"
finish
