#!/usr/bin/env bash
# Makes the Korean locale that the Korean man pages and messages are checked
# under, in a folder of its own (LOCPATH), so that the tests need no locale
# generated on the machine.
# Usage: make_korean_locale.sh LOCPATH_DIR
set -euo pipefail
dir=$1
rm -rf "$dir" && mkdir -p "$dir"
# localedef warns about the locale's own sources; the result is complete.
localedef -i ko_KR -f UTF-8 "$dir/ko_KR.UTF-8" >"$dir.log" 2>&1 || [ -f "$dir/ko_KR.UTF-8/LC_CTYPE" ] \
  || { cat "$dir.log" >&2; exit 1; }
# Readable by the unprivileged user that some checks run as.
chmod -R a+rX "$dir"
echo "ok: ko_KR.UTF-8 in $dir"
