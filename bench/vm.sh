#!/usr/bin/env bash
# The benchmark on a real kernel: boots the VM suite's guest (tests/vm) once
# and measures there what bench/run measures in the testbed, on uhid units,
# with 1, 16 and 64 interfaces; prints the Markdown tables of bench/README.md.
# Usage (from bench/run --vm): vm.sh BUILD_DIR ROUNDS OURS FLOOR PEER RUNNER UHID_UNITS
set -euo pipefail
build=$1 rounds=$2 ours=$3 floor=$4 peer=$5 runner=$6 uhid_units=$7
warmup=3
here=$(cd "$(dirname "$0")" && pwd)
vm=$here/../tests/vm
results=$build/bench-vm
rm -rf "$results"
bash "$vm/kernel.sh" "$build/tests/vm/kernel" >&2
VM_TIMEOUT=1800 bash "$vm/boot.sh" "$build/tests/vm/kernel" "$results" "$here/vm_session.sh" \
  BENCH_VM_LIB="$vm/guest_lib.sh" BENCH_OURS="$ours" BENCH_FLOOR="$floor" BENCH_PEER="$peer" BENCH_RUNNER="$runner" \
  BENCH_ROUNDS="$rounds" BENCH_WARMUP="$warmup" UHID_UNITS="$uhid_units" HIDG_RECORDER=/bin/false \
  || { cat "$results/session.log" >&2; exit 1; }

ms() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
cpus=$(nproc); [ "$cpus" -gt 4 ] && cpus=4
echo "Guest: Linux $(cat "$results/kernel") under QEMU $(qemu-system-x86_64 --version | head -n 1 | awk '{ print $4 }') (TCG, $cpus vCPUs); host $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Medians of $rounds interleaved runs after $warmup warm-up rounds; wall time from spawn to exit inside the guest, in ms (first-third quartile in brackets)."
echo
echo "| interfaces | pelvan-output | floor | hidapi peer | ours / floor | ours / peer |"
echo "|---:|---:|---:|---:|---:|---:|"
for n in 1 16 64; do
  read -r runs whole others <"$results/checks.$n"
  if [ "$whole" -ne "$runs" ] || [ "$others" -ne 0 ]; then
    echo "bench: $n interfaces: $whole whole frames to the unit of $runs runs, $others to other devices" >&2; exit 1
  fi
  if [ "$n" -gt 1 ] && ! grep -qx 'first opened: other1' "$results/checks.$n"; then
    echo "bench: $n interfaces: the unit was not last in the search order" >&2; exit 1
  fi
  if awk '$4 != 0 { exit 1 }' "$results/times.$n"; then :; else echo "bench: a run did not exit 1 at $n interfaces" >&2; exit 1; fi
  mapfile -t lines <"$results/times.$n"
  read -r o oq1 oq3 _ <<<"${lines[0]}"
  read -r f fq1 fq3 _ <<<"${lines[1]}"
  read -r p pq1 pq3 _ <<<"${lines[2]}"
  echo "| $n | $(ms "$o") [$(ms "$oq1")-$(ms "$oq3")] | $(ms "$f") [$(ms "$fq1")-$(ms "$fq3")] | $(ms "$p") [$(ms "$pq1")-$(ms "$pq3")] | $(ratio "$o" "$f") | $(ratio "$o" "$p") |"
done
