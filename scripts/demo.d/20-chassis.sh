#!/usr/bin/env bash
# demo: the simulated chassis: vchassisd runs the board controller driver; registers, SBC RAM and an alarm seen by poll; no root, no chassis
set -euo pipefail
. scripts/demo.d/check.bash
V="$B/sim"

echo "vchassisd (started by scripts/spenv for this root) answers on $SP_ROOT/run/vchassisd.sock"
echo "-- FPGA registers of the model (the driver's load opened the interrupt mask):"
"$V/vchassis" show fpga
echo "-- the FPGA version register read through /dev/sbc_io and the driver:"
"$V/vchassis" reg 0x3100000 2 | tee "$SP_ROOT/tmp/reg.out"
check_grep "the driver reads the FPGA version 0x0102" '^0x03100000: 02 01$' "$SP_ROOT/tmp/reg.out"
echo "-- SBC RAM of node controller 3, written and dumped:"
"$V/vchassis" ramwrite node3 0x100 0x53 0x42 0x43 0x20 0x52 0x41 0x4d
mkdir -p "$SP_ROOT/tmp"
"$V/vchassis" ram node3 0x100 16 | tee "$SP_ROOT/tmp/ram.out"
check_grep "the bytes written are in the SBC RAM" '^0x00000100: 53 42 43 20 52 41 4d 00' "$SP_ROOT/tmp/ram.out"

mkdir -p "$SP_ROOT/tmp"
echo "-- a process waits in poll on /dev/sbc_as; an alarm-status factor is raised on node controller 3:"
out="$SP_ROOT/tmp/vchassis-watch.out"
"$V/vchassis" watch as 300000000 >"$out" &
watcher=$!
wait_until 10 "the watcher to wait in poll" grep -q watching "$out" || true
"$V/vchassis" raise node3 0x100
wait "$watcher" || true
cat "$out"
check_grep "the waiting process sees POLLPRI" '^poll: POLLPRI on /dev/sbc_as' "$out"
check_grep "the factor is node controller 3's 0x100" '^  factor node3 0x00000100' "$out"
echo "-- node controller 3 afterwards:"
"$V/vchassis" show node3 | tee "$SP_ROOT/tmp/show.out"
check_grep "the factor was cleared" '^factor +0x00000000' "$SP_ROOT/tmp/show.out"

echo "-- a program of this build started without SP_ROOT stops before it touches the machine's own paths:"
code=0
env -u SP_ROOT "$V/vchassis" show fpga >"$SP_ROOT/tmp/noroot.out" 2>&1 || code=$?
cat "$SP_ROOT/tmp/noroot.out"; echo "(exit code $code)"
check_grep "refused without SP_ROOT" 'SP_ROOT is not set' "$SP_ROOT/tmp/noroot.out"
echo "-- and one whose root has no running chassis says where it looked and how to start one:"
mkdir -p "$SP_ROOT/tmp/empty-root"
code=0
SP_ROOT="$SP_ROOT/tmp/empty-root" "$V/vchassis" show fpga >"$SP_ROOT/tmp/nochassis.out" 2>&1 || code=$?
cat "$SP_ROOT/tmp/nochassis.out"; echo "(exit code $code)"
check_grep "the hint names the socket and how to start a chassis" 'no simulated chassis answers on .*vchassisd --daemon' \
  "$SP_ROOT/tmp/nochassis.out"
