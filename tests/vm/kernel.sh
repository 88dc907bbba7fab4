#!/usr/bin/env bash
# Readies a Debian kernel for the VM suite in a folder of the build tree:
# the package of the image that linux-image-amd64 depends on, fetched with
# apt-get download and unpacked there (never installed), its modules indexed,
# the uncompressed vmlinux (it boots by PVH in half the time of the XZ
# bzImage under TCG) and a small initramfs that mounts the host's root over
# virtio-9p. Kept while the same package and this script are in place.
# Usage: kernel.sh KERNEL_DIR
# Leaves KERNEL_DIR/current pointing at VERSION/ with vmlinux, initramfs.cpio,
# modules/ (a tree that modprobe -d takes) and version.
set -euo pipefail
export LC_ALL=C PATH=$PATH:/usr/sbin:/sbin
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
cd "$dir"

image_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'; }
package=$(image_package)
if [ -z "$package" ] && [ "$(id -u)" = 0 ]; then
  apt-get update -qq && package=$(image_package)
fi
[ -n "$package" ] || { echo "apt knows no linux-image-amd64 (run apt-get update)" >&2; exit 1; }
version=${package#linux-image-}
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

# The bzImage holds the kernel as one XZ stream.
bzimage="$version/modules/boot/vmlinuz-$version"
offset=$(grep -obUaP '\xfd7zXZ\x00' "$bzimage" | head -n 1 | cut -d: -f1)
[ -n "$offset" ] || { echo "no XZ stream in $bzimage" >&2; exit 1; }
tail -c +"$((offset + 1))" "$bzimage" >"$version/vmlinux.xz"
xz -dc --single-stream "$version/vmlinux.xz" >"$version/vmlinux"
rm "$version/vmlinux.xz"

# The initramfs: busybox and what mounting the 9p root needs, in load order.
initramfs=$version/initramfs
mkdir -p "$initramfs"/{bin,dev,proc,sys,newroot,modules}
cp /bin/busybox "$initramfs/bin/busybox"
ln -s busybox "$initramfs/bin/sh"
modprobe -d "$version/modules" -S "$version" --show-depends -a virtio_pci 9pnet_virtio 9p \
  | awk '$1 == "insmod" { print $2 }' | awk '!seen[$0]++' >"$version/initramfs.modules"
while read -r module; do
  cp "$module" "$initramfs/modules/"
  basename "$module" >>"$initramfs/modules/order"
done <"$version/initramfs.modules"
install -m 755 "$here/initramfs_init.sh" "$initramfs/init"
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null) >"$version/initramfs.cpio"
rm -rf "$initramfs"

echo "$version" >"$version/version"
echo "$stamp" >"$version/.ready"
ln -sfn "$version" current
echo "ok: kernel $version unpacked into $dir/$version"
