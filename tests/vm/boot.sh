#!/usr/bin/env bash
# Boots the suite's kernel under QEMU (TCG) with the host's root shared
# read-only as the guest's root and RESULTS_DIR shared writable, and runs
# SESSION inside (a bash script; its working folder is the results share,
# /run/pelvan in the guest). A boot that shows no sign of life within
# VM_BOOT_TIMEOUT seconds (now and then one hangs before /init) is killed and
# tried once more. VM_QEMU_DEVICES: more QEMU options (devices) for the guest.
# Usage: boot.sh KERNEL_DIR RESULTS_DIR SESSION [NAME=VALUE...]
#   the NAME=VALUE pairs are set for SESSION in the guest.
# Exit status: SESSION's, or 124 when the guest did not finish in VM_TIMEOUT
# seconds, 125 when it did not boot twice in a row.
set -uo pipefail
kernel=$(realpath "$1/current") results=$2 session=$(realpath "$3")
shift 3
here=$(cd "$(dirname "$0")" && pwd)
boot_timeout=${VM_BOOT_TIMEOUT:-60}
timeout=${VM_TIMEOUT:-900}
mkdir -p "$results"
results=$(realpath "$results")
cpus=$(nproc); [ "$cpus" -gt 4 ] && cpus=4
# The machine for the kernel's architecture (kernel.sh); an arm64 guest gets
# its own userland over the host's root (initramfs_init.sh).
case $(cat "$kernel/architecture" 2>/dev/null || echo amd64) in
  amd64) machine=(qemu-system-x86_64 -kernel "$kernel/vmlinux") guest_console=ttyS0 ;;
  arm64)
    machine=(qemu-system-aarch64 -M virt -cpu cortex-a57 -kernel "$kernel/Image"
      -fsdev "local,id=userland,path=$(dirname "$kernel")/userland/root,security_model=none,readonly=on,multidevs=remap"
      -device virtio-9p-pci,fsdev=userland,mount_tag=userland)
    guest_console="ttyAMA0 pelvan.userland" ;;
  *) echo "no machine for the kernel's architecture $(cat "$kernel/architecture")" >&2; exit 1 ;;
esac

{
  printf 'SESSION=%q\n' "$session"
  printf 'export KERNEL_MODULES=%q KERNEL_VERSION=%q\n' "$kernel/modules" "$(cat "$kernel/version")"
  for pair in "$@"; do printf 'export %s=%q\n' "${pair%%=*}" "${pair#*=}"; done
} >"$results/session.env"

qemu_pid=
stop_qemu() { [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null && wait "$qemu_pid" 2>/dev/null; qemu_pid=; }
trap stop_qemu EXIT

# boot_once CONSOLE_LOG: 0 once the guest's session has ended, 125 when the
# guest did not come up, 124 when the session ran out of time.
boot_once() {
  local console=$1
  rm -f "$results/session.status" "$results/session.log"
  "${machine[@]}" -accel tcg,thread=multi -nographic -no-reboot -m "${VM_MEMORY:-1024}" -smp "$cpus" -nic none \
    -initrd "$kernel/initramfs.cpio" \
    -append "console=$guest_console quiet loglevel=4 panic=-1 pelvan.init=$here/guest_init.sh" \
    -fsdev local,id=root,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=root,mount_tag=hostroot \
    -fsdev local,id=results,path="$results",security_model=none,multidevs=remap \
    -device virtio-9p-pci,fsdev=results,mount_tag=results \
    ${VM_QEMU_DEVICES:-} \
    </dev/null >"$console" 2>&1 &
  qemu_pid=$!
  local waited=0
  until grep -q 'pelvan-vm: guest up' "$console"; do
    if ! kill -0 "$qemu_pid" 2>/dev/null || [ "$waited" -ge $((boot_timeout * 10)) ]; then stop_qemu; return 125; fi
    sleep 0.1; waited=$((waited + 1))
  done
  waited=0
  while kill -0 "$qemu_pid" 2>/dev/null; do
    [ "$waited" -ge $((timeout * 10)) ] && { stop_qemu; return 124; }
    sleep 0.1; waited=$((waited + 1))
  done
  wait "$qemu_pid"; qemu_pid=
  return 0
}

start=$SECONDS
for attempt in 1 2; do
  boot_once "$results/console.$attempt.log"
  status=$?
  [ $status -ne 125 ] && break
  echo "boot $attempt: no sign of the guest within ${boot_timeout} s$( [ $attempt = 1 ] && echo '; booting once more')" >&2
done
echo "boots: $attempt, $((SECONDS - start)) s" >"$results/boots"
[ $status -eq 0 ] || { echo "the guest did not finish (status $status); console:" >&2; tail -n 30 "$results/console.$attempt.log" >&2; exit $status; }
[ -f "$results/session.status" ] || { echo "the session left no status; console:" >&2; tail -n 30 "$results/console.$attempt.log" >&2; exit 1; }
status=$(cat "$results/session.status")
[ "$status" = 0 ] || { echo "the session ended with status $status:" >&2; tail -n 30 "$results/session.log" >&2; }
exit "$status"
