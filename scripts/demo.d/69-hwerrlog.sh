#!/usr/bin/env bash
# demo: a node controller error analysed by the hardware-log threads of the IPMI host process: its error folder with the analysis and register-capture logs, its SEL record; the same error past its quiet threshold registered under its quiet code
set -euo pipefail
. scripts/demo.d/check.bash
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -e "$SP_ROOT/usr/local/lib/libsp_hwerrlog.so" ]; then
  demo_skip "IPMIMain or the hardware error analysis library not built"
fi
V="$B/sim"
node=5
inst=$((node + 1))

. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
ipmimain_start hwerrlog 600
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy.$inst"

folders() { ls "$SP_ROOT/logs/Node$node" 2>/dev/null | grep -c '^ID' || true; }
# Waits (bounded) until the node has $1 error folders.
has_folders() { [ "$(folders)" -ge "$1" ]; }
wait_folders() {
  wait_until 90 "the analysis" has_folders "$1" || echo "(no analysis within 90 s)"
}

echo "-- node controller $node's error enables as the start-up's stand-by table opened them with the BIOU"
echo "   generation data (ERAS group 31's upper half, the groups in the summary), and its error interrupt"
echo "   (0x40180 bit 9); nothing set by hand:"
"$V/vchassis" get "node$node" 0x100144 4
"$V/vchassis" get "node$node" 0x100104 4
"$V/vchassis" get "node$node" 0x40180 4
before=$(folders)

echo "-- vchassis raises ERAS group 31 bit 27 of node controller $node (a correctable error):"
"$V/vchassis" sbc "node$node" eras 31 0x08000000
wait_folders $((before + 1))
last=$(ls "$SP_ROOT/logs/Node$node" | grep '^ID' | sort | tail -n 1)
echo "-- its error folder $last: the analysis and register-capture logs linked"
ls "$SP_ROOT/logs/Node$node/$last" | grep '^scan_' || true
check "the analysis log is linked" test -e "$SP_ROOT/logs/Node$node/$last/scan_analyze"
check "the register-capture log is linked" test -e "$SP_ROOT/logs/Node$node/$last/scan_rc_rt"
echo "-- the ERAS bit reset by the analysis, the node's enables reopened:"
"$V/vchassis" sbc "node$node" show | sed -n 1p | tee "$SP_ROOT/tmp/hw-eras.txt"
check_grep "the ERAS bit is reset" '^group 31 ERAS 0x00000000 ERASM 0xffff0000' "$SP_ROOT/tmp/hw-eras.txt"
"$V/vchassis" get "node$node" 0x40180 4 | tee "$SP_ROOT/tmp/hw-enable.txt"
check "the error interrupt is open again (bit 9)" reg_bit_hex "$SP_ROOT/tmp/hw-enable.txt" 9 1
echo "-- SEL of node $node's instance (last line):"
ipmitool -I dummy sel list 2>&1 | tail -n 1 | tee "$SP_ROOT/tmp/hw-sel.txt"
check_grep "the error is in the node's SEL (sensor 0x0e)" '#0x0e ' "$SP_ROOT/tmp/hw-sel.txt"

echo
echo "-- the same error again, twice, as a burst (each one 100 system ms after the analysis reset the"
echo "   earlier, within the hour): the third"
echo "   occurrence reaches the quiet threshold (3): registered as BFW_HL_NODE_CEQ, and the bit is"
echo "   switched off in the node controller's ERASM"
"$V/vchassis" sbc "node$node" eras 31 0x08000000 2 100
wait_folders $((before + 3))
sel_count() { [ "$(ipmitool -I dummy sel list 2>/dev/null | grep -c '#0x0e ')" -ge 3 ]; }
wait_until 30 "the third SEL record" sel_count || true
ipmitool -I dummy sel list 2>&1 | tail -n 2
check "three SEL records of the error" sel_count
"$V/vchassis" sbc "node$node" show | sed -n 1p | tee "$SP_ROOT/tmp/hw-eras.txt"
check_grep "bit 27 is switched off in ERASM" '^group 31 ERAS 0x00000000 ERASM 0xf7ff0000' "$SP_ROOT/tmp/hw-eras.txt"
# The record of an error holds its code at offset 36: BFW_HL_NODE_CEQ is
# 0x40:0x03:0x0004.
quiet_code() {
  local d
  for d in "$SP_ROOT/logs/Node$node"/ID*; do
    [ "$(od -An -tx1 -j36 -N4 "$d/error" 2>/dev/null | tr -d ' ')" = 40030400 ] && return 0
  done
  return 1
}
check "the third occurrence is registered as BFW_HL_NODE_CEQ" quiet_code
