#!/usr/bin/env bash
# The Windows program is a GUI program (no console window flashes up when a
# shortcut runs it) and needs no DLL beyond Windows' own.
# Usage: imports.sh OBJDUMP PROGRAM.exe
set -uo pipefail
objdump=$1 program=$2
headers=$("$objdump" -p "$program") || exit 2

dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
subsystem=$(sed -n 's/^Subsystem[[:space:]]*\([0-9a-f]*\).*/\1/p' <<<"$headers")

failed=0
[ "$dlls" == "GDI32.DLL KERNEL32.DLL MSVCRT.DLL SETUPAPI.DLL USER32.DLL " ] ||
  { echo "FAILED: imports [$dlls]"; failed=1; }
[ "$subsystem" == "00000002" ] || { echo "FAILED: subsystem $subsystem, not the Windows GUI"; failed=1; }
[ $failed -eq 0 ] && echo "ok: imports [$dlls], subsystem $subsystem (Windows GUI)"
exit $failed
