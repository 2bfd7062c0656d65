#!/usr/bin/env bash
# demo: node 4 released from reset: the boot data go into its SBC RAM, the host firmware of the node boots from them and reports to the IPMI host process; its status on the node sensor, its error log in the SEL
set -euo pipefail
N="$B/hostfw/hostfw-node"
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -x "$N" ] || [ ! -e "$SP_ROOT/usr/local/lib/libnode_oemcmd.so" ]; then
  echo "IPMIMain, hostfw-node or the node command library not built"
  exit 0
fi
V="$B/sim"
node=4
inst=$((node + 1))

. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
ipmimain_start nodeboot
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"

echo "-- node $node is on (its status sensor's power-off offset 0 cleared, as its power-on leaves it) and"
echo "   the chassis allows the node's own boot scripts (chassis sensors 4 and $((5 + node / 2)), offset 0)"
"$ctl" call ZQAPI_SetSensorWoS 0 0 0 "$inst"
"$ctl" call ZQAPI_SetSensorWoS 4 1 0 17
"$ctl" call ZQAPI_SetSensorWoS $((5 + node / 2)) 1 0 17
echo "-- API_SPIF_RESETrelease $inst (power-on release): the boot data with the node's boot script (the"
echo "   default one: a preset script, 5 here, is taken from the node's setup record, which no tool of"
echo "   this build writes yet; /conf/sp/bootscr/bootscr05.txt names the network)"
"$ctl" call API_SPIF_RESETrelease "$inst" 0x80000000
echo "-- the boot script as written into node $node's SBC RAM (secure area, 0x14400; first bytes):"
"$V/vchassis" ram "node$node" 0x14400 32 || true

echo
echo "-- the node's host firmware attached to the chassis (hostfw-node --chassis $node): its secure firmware"
echo "   copies the boot script and hardware description from the secure area into the window, the boot"
echo "   manager runs the script (a disk boot, no disk here), and the node reports its status and an error"
echo "   log (CFW_UEFI_0006, no boot device), which the service processor registers: its SEL record on"
echo "   the node's instance and its error folder"
code=0
"$N" --chassis "$node" > "$SP_ROOT/run/hostfw-node$node.out" 2>&1 || code=$?
nout="$SP_ROOT/run/hostfw-node$node.out"
grep -iE '^(ERROR|ASSERT|UEFI Error|ras_id|IPMI_LIB|hostfw-node|Boot Manager)' "$nout" | sed -n 1,10p || true
sed -n '/^-- requests/,$p' "$nout"
echo "(hostfw-node exit code $code)"
echo "-- where the node's secure firmware copied the script for the host libraries (window 0x74000):"
"$V/vchassis" ram "node$node" 0x874000 32 || true

echo
echo "-- the node sensor of instance $inst (Node_Status) after the status reports:"
IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy.$inst" ipmitool -I dummy sdr list 2>&1 | grep -i 'Node_Status' | sed -n 1,2p || true
echo "-- SEL of node $node's instance and the chassis SEL (last lines)"
IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy.$inst" ipmitool -I dummy sel list 2>&1 | tail -n 3
ipmitool -I dummy sel list 2>&1 | tail -n 3
echo "-- the node's error folders:"
ls "$SP_ROOT/logs/Node$node" 2>/dev/null | grep '^ID' | sed -n 1,4p || true
