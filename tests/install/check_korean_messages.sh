#!/usr/bin/env bash
# Every message that pelvan-list's code marks for translation has its Korean
# text in po/ko.po, none of them fuzzy, and ko.po holds no message that the
# code no longer has.
# Usage: check_korean_messages.sh LISTER_SOURCE_DIR SCRATCH_DIR
set -euo pipefail
export LC_ALL=C
source_dir=$1 scratch=$2
mkdir -p "$scratch"
xgettext --keyword=_ --language=C++ --from-code=UTF-8 --no-location -o "$scratch/pelvan-list.pot" \
  "$source_dir"/*.cpp
msgcmp "$source_dir/po/ko.po" "$scratch/pelvan-list.pot" || { echo "FAIL: ko.po lacks messages" >&2; exit 1; }
msgcmp --use-untranslated "$scratch/pelvan-list.pot" "$source_dir/po/ko.po" \
  || { echo "FAIL: ko.po holds messages that the code no longer has" >&2; exit 1; }
echo "ok: every message of pelvan-list has its Korean text"
