#!/bin/sh
# The initramfs's /init: loads virtio and 9p, mounts the host's root (shared
# read-only as "hostroot") and hands over to pelvan.init=PROGRAM on it with
# switch_root, so that the shared root is PID 1's real root (systemd's tools
# refuse to act inside a chroot).
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t devtmpfs dev /dev
while read -r module; do /bin/busybox insmod "/modules/$module"; done </modules/order
init=
for word in $(/bin/busybox cat /proc/cmdline); do
  case "$word" in pelvan.init=*) init=${word#pelvan.init=} ;; esac
done
/bin/busybox mount -t 9p -o ro,trans=virtio,version=9p2000.L,msize=262144,cache=loose hostroot /newroot \
  || { echo "pelvan-vm: cannot mount the host root"; /bin/busybox poweroff -f; }
/bin/busybox umount /proc
/bin/busybox mount --move /dev /newroot/dev
exec /bin/busybox switch_root /newroot /bin/bash "$init"
