#!/bin/sh
# The initramfs's /init: loads virtio and 9p, mounts the host's root (shared
# read-only as "hostroot") and hands over to pelvan.init=PROGRAM on it with
# switch_root, so that the shared root is PID 1's real root (systemd's tools
# refuse to act inside a chroot). With pelvan.userland (a guest of another
# architecture), the root is a read-only overlay of the userland share
# ("userland", that architecture's programs and libraries) over the host's
# root: the same paths, the guest's own programs.
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t devtmpfs dev /dev
while read -r module; do /bin/busybox insmod "/modules/$module"; done </modules/order
init= userland=
for word in $(/bin/busybox cat /proc/cmdline); do
  case "$word" in
    pelvan.init=*) init=${word#pelvan.init=} ;;
    pelvan.userland) userland=1 ;;
  esac
done
share() { /bin/busybox mount -t 9p -o ro,trans=virtio,version=9p2000.L,msize=262144,cache=loose "$1" "$2"; }
if [ -n "$userland" ]; then
  /bin/busybox mkdir -p /host /userland
  share hostroot /host && share userland /userland \
    && /bin/busybox mount -t overlay overlay -o ro,lowerdir=/userland:/host /newroot \
    || { echo "pelvan-vm: cannot mount the userland over the host root"; /bin/busybox poweroff -f; }
else
  share hostroot /newroot || { echo "pelvan-vm: cannot mount the host root"; /bin/busybox poweroff -f; }
fi
/bin/busybox umount /proc
/bin/busybox mount --move /dev /newroot/dev
exec /bin/busybox switch_root /newroot /bin/bash "$init"
