#!/usr/bin/env bash
# The Windows zip holds both builds or is not packed: a PELVAN_ZIP_WITH that
# names no tree, a tree of the same word size, or one that builds
# pelvan-serve.exe where this one does not (or the other way round), stops the
# configuring, and cpack in a tree packed alone refuses; each message names
# the fix.
# Usage: check_windows_zip_refusals.sh SOURCE_DIR WINDOWS_X86_TREE WINDOWS_X64_TREE SCRATCH_DIR
set -euo pipefail
source "$(dirname "$0")/../lib/checks.sh"
export LC_ALL=C
source=$(realpath "$1") x86_tree=$(realpath "$2") x64_tree=$(realpath "$3") scratch=$(realpath -m "$4")
rm -rf "$scratch" && mkdir -p "$scratch"

# Every refusal names the commands that pack the zip.
fix='cmake --preset windows-x64 -DPELVAN_ZIP_WITH=$PWD/build/windows-x86 && cmake --build --preset windows-x64 && (cd build/windows-x64 && cpack)'

# A 32-bit tree that builds pelvan-serve.exe where the 32-bit tree does not,
# or the other way round: its cache with the setting turned over (the check
# reads no more of it), beside a new 64-bit tree set as the 32-bit tree is.
own=OFF turned=ON
if grep -q '^PELVAN_WINDOWS_SERVICE:BOOL=ON$' "$x86_tree/CMakeCache.txt"; then own=ON turned=OFF; fi
turned_tree=$scratch/x86-service-$turned
mkdir -p "$turned_tree"
{ grep -v '^PELVAN_WINDOWS_SERVICE:' "$x86_tree/CMakeCache.txt"; echo "PELVAN_WINDOWS_SERVICE:BOOL=$turned"; } \
  >"$turned_tree/CMakeCache.txt"

# case | step that must fail | PELVAN_ZIP_WITH of a new 64-bit tree (configure) or the tree to run cpack in |
# the new tree's other options | what it says
cases="no such tree|configure|$scratch/no-such-tree||is not a configured build tree
a tree of the same word size|configure|$x64_tree||is not a 32-bit Windows build tree
pelvan-serve.exe in one folder alone|configure|$turned_tree|-DPELVAN_WINDOWS_SERVICE=$own|pelvan-serve.exe in both folders or in neither
the 32-bit tree alone|cpack|$x86_tree||this tree has only the 32-bit one"
while IFS='|' read -r name step target options says; do
  log=$scratch/${name// /-}.log status=0
  if [ "$step" = configure ]; then
    cmake -S "$source" -B "$scratch/${name// /-}" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchains/mingw-x86_64.cmake" \
      -DPELVAN_BUILD_TESTS=OFF -DPELVAN_ZIP_WITH="$target" $options >"$log" 2>&1 || status=$?
  else
    (cd "$target" && cpack -G ZIP -B "$scratch/${name// /-}") >"$log" 2>&1 || status=$?
  fi
  # CMake wraps its messages: read them as one line.
  said=$(tr -s ' \n' ' ' <"$log")
  if [ "$status" = 0 ]; then
    fail "$name: $step refuses" "it passed"
  elif [[ "$said" != *"$says"* || "$said" != *"$fix"* ]]; then
    fail "$name: $step refuses, saying why and how to pack the zip" "it said: $(cat "$log")"
  else
    pass "$name: $step refuses, saying why and how to pack the zip"
  fi
  check "$name: no zip packed" "" "$(ls "$scratch/${name// /-}"/*.zip 2>/dev/null)"
done <<<"$cases"
finish
