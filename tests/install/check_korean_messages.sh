#!/usr/bin/env bash
# Every message that pelvan-list's code marks for translation has its Korean
# text in po/ko.po, none of them fuzzy, and ko.po holds no message that the
# code no longer has.
# Usage: check_korean_messages.sh LISTER_SOURCE_DIR SCRATCH_DIR [SHARED_SOURCE...]
# (shared sources mark the lister's messages with N_)
set -uo pipefail
source "$(dirname "$0")/../lib/checks.sh"
export LC_ALL=C
source_dir=$1 scratch=$2
shift 2
mkdir -p "$scratch"
xgettext --keyword=_ --keyword=N_ --language=C++ --from-code=UTF-8 --no-location -o "$scratch/pelvan-list.pot" \
  "$source_dir"/*.cpp "$@" || give_up "xgettext cannot read pelvan-list's sources"
check_true "ko.po has every message of the code" msgcmp "$source_dir/po/ko.po" "$scratch/pelvan-list.pot"
check_true "ko.po holds no message that the code no longer has" \
  msgcmp --use-untranslated "$scratch/pelvan-list.pot" "$source_dir/po/ko.po"
finish
