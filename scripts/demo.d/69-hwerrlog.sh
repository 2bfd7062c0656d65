#!/usr/bin/env bash
# demo: a node controller error analysed by the hardware-log threads of the IPMI host process: its error folder with the analysis and register-capture logs, its SEL record; the same error past its quiet threshold registered under its quiet code
set -euo pipefail
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -e "$SP_ROOT/usr/local/lib/libsp_hwerrlog.so" ]; then
  echo "IPMIMain or the hardware error analysis library not built"
  exit 0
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
wait_folders() {
  for _ in $(seq 900); do
    [ "$(folders)" -ge "$1" ] && return 0
    sleep 0.1
  done
  echo "(no analysis within 90 s)"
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
echo "-- the ERAS bit reset by the analysis, the node's enables reopened:"
"$V/vchassis" sbc "node$node" show | sed -n 1p
"$V/vchassis" get "node$node" 0x40180 4
echo "-- SEL of node $node's instance (last line):"
ipmitool -I dummy sel list 2>&1 | tail -n 1

echo
echo "-- the same error again, twice, as a burst (each one 100 system ms after the analysis reset the"
echo "   earlier, within the hour): the third"
echo "   occurrence reaches the quiet threshold (3): registered as BFW_HL_NODE_CEQ, and the bit is"
echo "   switched off in the node controller's ERASM"
"$V/vchassis" sbc "node$node" eras 31 0x08000000 2 100
wait_folders $((before + 3))
sleep 1
ipmitool -I dummy sel list 2>&1 | tail -n 2
"$V/vchassis" sbc "node$node" show | sed -n 1p
