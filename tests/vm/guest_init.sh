#!/bin/bash
# PID 1 of the guest, on the host's root (read-only): mounts the kernel's
# filesystems and the writable "results" share at /run/pelvan, loads the
# modules, makes writable folders of the guest's own where programs write,
# runs the session named in /run/pelvan/session.env and powers the guest off.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
for dir in /run /dev/shm; do mount -t tmpfs -o mode=1777 tmpfs "$dir"; done
mkdir -p /run/pelvan
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=mmap results /run/pelvan
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/run/home
mkdir -p "$HOME"
# shellcheck source=/dev/null
source /run/pelvan/session.env
# A guest without udevd loads no module by itself.
modules() { modprobe -d "$KERNEL_MODULES" -S "$KERNEL_VERSION" -a "$@"; }
modules uhid hid_generic usbhid overlay

# Fresh, writable /tmp and /var/tmp of the guest's own: a tmpfs, or an overlay
# over the shared folder when the trees under test lie in it (a build in /tmp,
# say), and /root likewise only then.
for dir in /tmp /var/tmp /root; do
  if [[ "$SESSION" == "$dir"/* || "$UHID_UNITS" == "$dir"/* ]]; then
    mkdir -p "/run/overlay$dir/upper" "/run/overlay$dir/work"
    mount -t overlay overlay -o "lowerdir=$dir,upperdir=/run/overlay$dir/upper,workdir=/run/overlay$dir/work" "$dir"
  elif [ "$dir" != /root ]; then
    mount -t tmpfs -o mode=1777 tmpfs "$dir"
  fi
done
echo "pelvan-vm: guest up"
(cd /run/pelvan && bash "$SESSION" >session.log 2>&1; echo $? >session.status)
sync
umount /run/pelvan
echo "pelvan-vm: session done"
echo o >/proc/sysrq-trigger
sleep 10
