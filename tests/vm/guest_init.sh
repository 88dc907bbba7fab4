#!/bin/bash
# PID 1 of the guest, on the host's root (read-only): mounts the kernel's
# filesystems and fresh tmpfs where programs write, mounts the writable
# "results" share at /run/pelvan, loads the modules that a guest without
# udevd never loads by itself, runs the session named in
# /run/pelvan/session.env and powers the guest off.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t configfs configfs /sys/kernel/config 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
for dir in /tmp /run /var/tmp /root /dev/shm; do mount -t tmpfs -o mode=1777 tmpfs "$dir"; done
chmod 700 /root
mkdir -p /run/pelvan
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=mmap results /run/pelvan
echo "pelvan-vm: guest up"

export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
# shellcheck source=/dev/null
source /run/pelvan/session.env
modules() { modprobe -d "$KERNEL_MODULES" -S "$KERNEL_VERSION" -a "$@"; }
modules uhid hid_generic usbhid overlay
(cd /run/pelvan && bash "$SESSION" >session.log 2>&1; echo $? >session.status)
sync
umount /run/pelvan
echo "pelvan-vm: session done"
echo o >/proc/sysrq-trigger
sleep 10
