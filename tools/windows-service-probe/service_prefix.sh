#!/usr/bin/env bash
# Makes the Wine prefix that pelvan-serve.exe's tests of one word size share
# (WINEPREFIX; the fixture wine_service.ARCH.prefix), once. The prefixes that
# each test made for itself in earlier builds go.
# Usage: service_prefix.sh WORK-DIR
set -uo pipefail
fail() { echo "FAILED: $*" >&2; exit 1; }
source "$(dirname "$0")/wine_session.sh"
: "${WINEPREFIX:?}"
rm -rf "$1"/*/prefix
use_wine_prefix "$1"
echo "ok: the Wine prefix $WINEPREFIX is ready"
