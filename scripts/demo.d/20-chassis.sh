#!/usr/bin/env bash
# demo: the simulated chassis: vchassisd runs the board controller driver; registers, SBC RAM and an alarm seen by poll; no root, no chassis
set -euo pipefail
V="$B/sim"

echo "vchassisd (started by scripts/spenv for this root) answers on $SP_ROOT/run/vchassisd.sock"
echo "-- FPGA registers of the model (the driver's load opened the interrupt mask):"
"$V/vchassis" show fpga
echo "-- the FPGA version register read through /dev/sbc_io and the driver:"
"$V/vchassis" reg 0x3100000 2
echo "-- SBC RAM of node controller 3, written and dumped:"
"$V/vchassis" ramwrite node3 0x100 0x53 0x42 0x43 0x20 0x52 0x41 0x4d
"$V/vchassis" ram node3 0x100 16

echo "-- a process waits in poll on /dev/sbc_as; an alarm-status factor is raised on node controller 3:"
mkdir -p "$SP_ROOT/tmp"
out="$SP_ROOT/tmp/vchassis-watch.out"
"$V/vchassis" watch as 300000000 >"$out" &
watcher=$!
for _ in $(seq 1 200); do
  grep -q watching "$out" 2>/dev/null && break
  sleep 0.05
done
"$V/vchassis" raise node3 0x100
wait "$watcher"
cat "$out"
echo "-- node controller 3 afterwards:"
"$V/vchassis" show node3

echo "-- a program of this build started without SP_ROOT stops before it touches the machine's own paths:"
env -u SP_ROOT "$V/vchassis" show fpga 2>&1 || echo "(exit code $?)"
echo "-- and one whose root has no running chassis says where it looked and how to start one:"
mkdir -p "$SP_ROOT/tmp/empty-root"
SP_ROOT="$SP_ROOT/tmp/empty-root" "$V/vchassis" show fpga 2>&1 || echo "(exit code $?)"
