#!/usr/bin/env bash
# The size of pelvan-output.exe, 32- and 64-bit: whole file, sections (.rsrc:
# its icons, version details and manifest), and the DLLs it imports. Builds the Windows presets first unless told where the
# programs are. The aim is under 64 KiB each, needing only Windows' own DLLs.
# Usage: bench/windows-size.sh [BUILD_DIR_X86 BUILD_DIR_X64]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 2 ]; then
  dirs=("$1" "$2")
else
  for preset in windows-x86 windows-x64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
  done
  dirs=(build/windows-x86 build/windows-x64)
fi

limit=$((64 * 1024))
# bytes: the whole file; then the sections' sizes in memory.
printf '%-8s %9s %8s %8s %8s %8s %8s  %s\n' program bytes .text .rdata .data .idata .rsrc imports
for i in 0 1; do
  arch=$([ $i -eq 0 ] && echo x86 || echo x64)
  exe="${dirs[$i]}/pelvan-output.exe"
  bytes=$(stat -c %s "$exe")
  # Raw size of each section on disk, from the section table.
  section() {
    local hex
    hex=$(x86_64-w64-mingw32-objdump -h "$exe" | awk -v name="$1" '$2 == name { print $3 }')
    [ -n "$hex" ] && echo $((16#$hex)) || echo -
  }
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
  printf '%-8s %9d %8s %8s %8s %8s %8s  %s\n' "$arch" "$bytes" "$(section .text)" "$(section .rdata)" "$(section .data)" \
    "$(section .idata)" "$(section .rsrc)" "$imports"
  [ "$bytes" -lt "$limit" ] || echo "  $arch: over the 64 KiB aim"
done
