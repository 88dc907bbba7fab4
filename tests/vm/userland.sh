#!/usr/bin/env bash
# Readies the userland of a guest of another architecture (arm64) in a
# folder of the build tree: the programs that the guest's scripts run (bash,
# coreutils, util-linux, kmod, udev, dpkg, ...) and the libraries they need,
# that architecture's Debian packages fetched with apt-get download and
# unpacked there (never installed), laid out with merged /usr like this
# machine's root. The guest sees it over this machine's root (an overlay,
# tests/vm/initramfs_init.sh): the same paths, the other architecture's
# programs. Kept while the same packages and this script are in place.
# Usage: userland.sh ARCHITECTURE DIR
set -euo pipefail
export LC_ALL=C
architecture=$1 dir=$2
here=$(cd "$(dirname "$0")" && pwd)
programs=(bash coreutils util-linux mount kmod udev dpkg tar grep sed mawk findutils diffutils gzip procps libc-bin iproute2
  libstdc++6)
# Checked first, by the versions of these programs alone (one apt-cache call).
quick=$(sha256sum "$here/userland.sh" | cut -c1-16)\ $(apt-cache policy "${programs[@]/%/:$architecture}" |
  awk '/^[^ ]/ { p = $1 } / Candidate:/ { print p, $2 }' | sha256sum | cut -c1-16)
if [ "$(cat "$dir/.ready" 2>/dev/null)" = "$quick" ] && [ -x "$dir/root/usr/bin/bash" ]; then
  echo "ok: the $architecture userland is ready"
  exit 0
fi


# The packages and every package they depend on (the first of alternatives),
# of this architecture alone: what is architecture-independent (scripts,
# data) the guest's scripts do not run.
# (One apt-cache call a round of the search: each call reads the whole index.)
declare -A seen
round=("${programs[@]/%/:$architecture}")
packages=()
while [ ${#round[@]} -gt 0 ]; do
  for package in "${round[@]}"; do seen[$package]=1; done
  packages+=("${round[@]}")
  mapfile -t round < <(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances "${round[@]}" |
    awk -v suffix=":$architecture" '
      /^ *\|?(Pre)?Depends: / {
        name = $2; alternative = previous_or; previous_or = ($1 ~ /^\|/)
        if (alternative) next
        if (name ~ /^</ || substr(name, length(name) - length(suffix) + 1) != suffix) next
        print name
      }' | sort -u)
  next_round=()
  for package in "${round[@]}"; do [ -z "${seen[$package]:-}" ] && next_round+=("$package"); done
  round=("${next_round[@]}")
done
versions=$(apt-cache policy "${packages[@]}" | awk '/^[^ ]/ { p = $1 } / Candidate:/ { print p, $2 }' | sort)
rm -rf "$dir" && mkdir -p "$dir/download" "$dir/root"
(cd "$dir/download" && apt-get download "${packages[@]}" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
for deb in "$dir"/download/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
rm -rf "$dir/download"
# Merged /usr: /bin, /sbin and /lib are links into /usr, as on this machine;
# nothing else (this machine's /etc, /var and the rest stay in view).
for folder in bin sbin lib; do
  if [ -d "$dir/root/$folder" ] && [ ! -L "$dir/root/$folder" ]; then
    mkdir -p "$dir/root/usr/$folder"
    cp -a "$dir/root/$folder/." "$dir/root/usr/$folder/"
    rm -rf "${dir:?}/root/$folder"
  fi
  ln -sfn "usr/$folder" "$dir/root/$folder"
done
find "$dir/root" -mindepth 1 -maxdepth 1 ! -name usr ! -name bin ! -name sbin ! -name lib -exec rm -rf {} +
[ -x "$dir/root/usr/bin/bash" ] || { echo "no bash in the $architecture userland" >&2; exit 1; }
echo "$versions" >"$dir/packages"
echo "$quick" >"$dir/.ready"
echo "ok: the $architecture userland ($(wc -l <"$dir/packages") packages) unpacked into $dir"
