#!/usr/bin/env bash
# Inside a hidraw testbed (tests/wine/lister.sh): a Wine server of this
# testbed's own, then pelvan-list.exe (at LISTER_AT) under the Korean and the
# English locale into a pipe, and under the Korean locale in a console whose
# code page is 437.
# Usage: lister_session.sh OUT_PREFIX UNITS_LISTED
# Leaves OUT_PREFIX.{ko,en}.pipe (the bytes written), OUT_PREFIX.{ko,en}.exit,
# OUT_PREFIX.full.{exit,err} (English, standard output on /dev/full) and
# OUT_PREFIX.ko.console (what the terminal got, in UTF-8).
source "$(dirname "$0")/lib.sh"
out=$1 listed=$2

start_testbed_session "$listed"

for language in ko en; do
  [ $language = ko ] && use_korean_locale || use_english_locale
  status=0
  timeout 60 "${no_aslr[@]}" "$WINE_LOADER" "$LISTER_AT" >"$out.$language.pipe" || status=$?
  echo $status >"$out.$language.exit"
done

# Standard output on a full device: the write fails.
use_english_locale
status=0
timeout 60 "${no_aslr[@]}" "$WINE_LOADER" "$LISTER_AT" >/dev/full 2>"$out.full.err" || status=$?
echo $status >"$out.full.exit"

# A console, as in a Command Prompt: Wine's console writes to the terminal
# that `script` gives it, in UTF-8, whatever the console's code page.
use_korean_locale
timeout 60 script -qec "stty cols 400; $WINE_LOADER cmd /c \"chcp 437 >nul & $LISTER_AT\"" /dev/null \
  </dev/null >"$out.ko.console"
exit 0
