#!/usr/bin/env bash
# Readies a Debian kernel for the VM suite in a folder of the build tree:
# the package of the image that linux-image-ARCH depends on, fetched with
# apt-get download and unpacked there (never installed), its modules indexed,
# the kernel image (for amd64 the uncompressed vmlinux: it boots by PVH in
# half the time of the XZ bzImage under TCG; for arm64 the package's Image as
# it is) and a small initramfs that mounts the host's root over virtio-9p.
# A guest of another architecture than this machine's gets that
# architecture's busybox in its initramfs and a userland of its own
# (userland.sh) over the host's root. Kept while the same package and this
# script are in place.
# Usage: kernel.sh KERNEL_DIR [ARCHITECTURE]   (default: this machine's)
# Leaves KERNEL_DIR/current pointing at VERSION/ with the image (vmlinux or
# Image), initramfs.cpio, modules/ (a tree that modprobe -d takes), version
# and architecture; and KERNEL_DIR/userland/root for another architecture.
set -euo pipefail
export LC_ALL=C PATH=$PATH:/usr/sbin:/sbin
dir=$1
architecture=${2:-$(dpkg --print-architecture)}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
cd "$dir"
foreign=""
[ "$architecture" = "$(dpkg --print-architecture)" ] || foreign=":$architecture"

image_package() { apt-cache depends "linux-image-$architecture$foreign" 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'; }
package=$(image_package)
if [ -z "$package" ] && [ "$(id -u)" = 0 ]; then
  apt-get update -qq && package=$(image_package)
fi
[ -n "$package" ] || { echo "apt knows no linux-image-$architecture$foreign (run apt-get update)" >&2; exit 1; }
version=${package#linux-image-}
version=${version%:*}
if [ -n "$foreign" ]; then bash "$here/userland.sh" "$architecture" "$dir/userland"; fi
stamp="$package $(sha256sum "$here/kernel.sh" "$here/initramfs_init.sh" | cut -c1-16 | tr '\n' ' ')"
if [ "$(cat "$version/.ready" 2>/dev/null)" = "$stamp" ]; then
  ln -sfn "$version" current
  echo "ok: kernel $version is ready"
  exit 0
fi

rm -rf "$version" && mkdir -p "$version/download"
(cd "$version/download" && apt-get download "$package" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
deb=$(ls "$version"/download/*.deb)
dpkg-deb -x "$deb" "$version/modules"
rm -rf "$version/download"
depmod -b "$version/modules" "$version"

initramfs=$version/initramfs
mkdir -p "$initramfs"/{bin,dev,proc,sys,newroot,modules}
early_modules=(virtio_pci 9pnet_virtio 9p)
if [ "$architecture" = amd64 ]; then
  # The bzImage holds the kernel as one XZ stream.
  bzimage="$version/modules/boot/vmlinuz-$version"
  offset=$(grep -obUaP '\xfd7zXZ\x00' "$bzimage" | head -n 1 | cut -d: -f1)
  [ -n "$offset" ] || { echo "no XZ stream in $bzimage" >&2; exit 1; }
  tail -c +"$((offset + 1))" "$bzimage" >"$version/vmlinux.xz"
  xz -dc --single-stream "$version/vmlinux.xz" >"$version/vmlinux"
  rm "$version/vmlinux.xz"
else
  cp "$version/modules/boot/vmlinuz-$version" "$version/Image"
fi
if [ -n "$foreign" ]; then
  # That architecture's busybox; the overlay of its userland over the host's root.
  (cd "$version" && apt-get download "busybox-static$foreign" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
  dpkg-deb -x "$version"/busybox-static_*.deb "$version/busybox"
  cp "$version/busybox/bin/busybox" "$initramfs/bin/busybox"
  rm -rf "$version/busybox" "$version"/busybox-static_*.deb
  early_modules+=(overlay)
else
  cp /bin/busybox "$initramfs/bin/busybox"
fi

# The initramfs: busybox and what mounting the 9p root needs, in load order.
ln -s busybox "$initramfs/bin/sh"
modprobe -d "$version/modules" -S "$version" --show-depends -a "${early_modules[@]}" \
  | awk '$1 == "insmod" { print $2 }' | awk '!seen[$0]++' >"$version/initramfs.modules"
while read -r module; do
  cp "$module" "$initramfs/modules/"
  basename "$module" >>"$initramfs/modules/order"
done <"$version/initramfs.modules"
install -m 755 "$here/initramfs_init.sh" "$initramfs/init"
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null) >"$version/initramfs.cpio"
rm -rf "$initramfs"

echo "$version" >"$version/version"
echo "$architecture" >"$version/architecture"
echo "$stamp" >"$version/.ready"
ln -sfn "$version" current
echo "ok: kernel $version unpacked into $dir/$version"
