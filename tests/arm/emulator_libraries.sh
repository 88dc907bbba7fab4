#!/usr/bin/env bash
# Readies a folder of ARM libraries that the ARM programs find through
# LD_LIBRARY_PATH under qemu-user: umockdev's preload of that architecture,
# which cannot be installed beside this machine's (Debian's umockdev is not
# multiarch). The package of this machine's umockdev version, fetched with
# apt-get download and unpacked there (never installed); kept while unchanged.
# Usage: emulator_root.sh ARCHITECTURE DIR
set -euo pipefail
export LC_ALL=C
architecture=$1 dir=$2
version=$(dpkg-query -W -f='${Version}' umockdev)
multiarch=$(dpkg-architecture -a "$architecture" -qDEB_HOST_MULTIARCH 2>/dev/null)
stamp="umockdev:$architecture=$version"
preload=$dir/libumockdev-preload.so.0
if [ "$(cat "$dir/.ready" 2>/dev/null)" = "$stamp" ] && [ -f "$preload" ]; then
  echo "ok: $stamp is ready"
  exit 0
fi
rm -rf "$dir" && mkdir -p "$dir/download"
(cd "$dir/download" && apt-get download "umockdev:$architecture=$version" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
dpkg-deb -x "$dir"/download/*.deb "$dir/unpacked"
cp -L "$dir/unpacked/usr/lib/$multiarch/libumockdev-preload.so.0" "$preload"
rm -rf "$dir/download" "$dir/unpacked"
[ -f "$preload" ] || { echo "no preload in umockdev:$architecture" >&2; exit 1; }
echo "$stamp" >"$dir/.ready"
echo "ok: $stamp unpacked into $dir"
