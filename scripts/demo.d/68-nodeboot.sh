#!/usr/bin/env bash
# demo: node 4 released from reset with the operator's preset boot script 5: the boot data go into its SBC RAM, the node's console daemon answers, the host firmware of the node asks for the boot node's status and boots over the interconnect; released again with its default script it reports a failed disk boot: its status on the node sensor, its error log in the SEL
set -euo pipefail
. scripts/demo.d/check.bash
N="$B/hostfw/hostfw-node"
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -x "$N" ] || [ ! -e "$SP_ROOT/usr/local/lib/libnode_oemcmd.so" ]; then
  demo_skip "IPMIMain, hostfw-node or the node command library not built"
fi
V="$B/sim"
node=4
inst=$((node + 1))

. scripts/demo.d/ipmimain.bash
cons_pid=
stop_all() {
  [ -z "$cons_pid" ] || { kill "$cons_pid" 2>/dev/null || true; wait "$cons_pid" 2>/dev/null || true; }
  ipmimain_stop
}
trap stop_all EXIT
echo "-- the console daemon of CMU $((node / 2)) (nodes $((node / 2 * 2)) and $((node / 2 * 2 + 1))); it reports ready to the start-up's queue"
"$B/base/osconsoled/osconsoled" $((node / 2)) > "$SP_ROOT/run/osconsoled$((node / 2)).out" 2>&1 &
cons_pid=$!
wait_until 10 "the console daemon" grep -q ready "$SP_ROOT/run/osconsoled$((node / 2)).out" || true
cat "$SP_ROOT/run/osconsoled$((node / 2)).out"
ipmimain_start nodeboot
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"
nraw() { IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy.$1" ipmitool -I dummy raw "${@:2}" 2>&1 || true; }

echo "-- node $node is on (its status sensor's power-off offset 0 cleared, as its power-on leaves it) and"
echo "   the chassis allows the node's own boot scripts (chassis sensors 4 and $((5 + node / 2)), offset 0)"
"$ctl" call ZQAPI_SetSensorWoS 0 0 0 "$inst"
"$ctl" call ZQAPI_SetSensorWoS 4 1 0 17
"$ctl" call ZQAPI_SetSensorWoS $((5 + node / 2)) 1 0 17
echo "-- the operator presets boot script 5 for node $node (/conf/sp/bootscr/bootscr05.txt: over the interconnect)"
"$ctl" call NodeBootScriptPreset "$inst" 5
echo "-- API_SPIF_RESETrelease $inst (power-on release): the console loopback switched off, then the boot data"
"$ctl" call API_SPIF_RESETrelease "$inst" 0x80000000
echo "-- the boot script as written into node $node's SBC RAM (secure area, 0x14400):"
"$V/vchassis" ram "node$node" 0x14400 64 | tee "$SP_ROOT/tmp/bootscr.txt" || true
check_grep "script 5 (boot over the interconnect) is in the SBC RAM" '^0x00014410: 63 65 20 72 69 6c 6f 0a' "$SP_ROOT/tmp/bootscr.txt"
echo "-- the console daemon's side of the release:"
tail -n 1 "$SP_ROOT/run/osconsoled$((node / 2)).out"
check_grep "the console daemon answered the release" 'loopback off' "$SP_ROOT/run/osconsoled$((node / 2)).out"

echo
echo "-- requests of the node firmware through the node channel (NetFn 0x38):"
echo "   boot node status (0x21) asked by node 2: boot node $node has reported nothing yet"
before=$(nraw 3 0x38 0x21)
echo "$before"
echo "   the boot node reports ready (its status sensor, offset 5); asked again:"
"$ctl" call ZQAPI_SetSensorWoS 0 1 5 "$inst"
after=$(nraw 3 0x38 0x21)
echo "$after"
check "the answer changes once the boot node is ready" test "$before" != "$after"
echo "   time of day (0x20), little-endian seconds; the service processor's clock: $(date +%s)"
nraw "$inst" 0x38 0x20

echo
echo "-- the node's host firmware attached to the chassis (hostfw-node --chassis $node --rilo): its secure"
echo "   firmware copies the boot script and hardware description from the secure area into the window"
echo "   (with the memory its bring-up found: a present CMG of 8 GiB per usable controller and stack),"
echo "   the boot manager runs the preset script: boot node status (0x21) until ready, then the boot over"
echo "   the interconnect"
code=0
nout="$SP_ROOT/run/hostfw-node$node.out"
"$N" --chassis "$node" --rilo > "$nout" 2>&1 || code=$?
grep -iE '^(ERROR|ASSERT|UEFI Error|IPMI_LIB|hostfw-node|Boot Manager)' "$nout" | sed -n 1,8p || true
sed -n '/^-- requests/,$p' "$nout"
echo "(hostfw-node exit code $code)"
check_grep "the node booted over the interconnect" 'image OS over the interconnec' "$nout"
check_grep "  after asking the boot node's status" '^NetFn 0x38 Cmd 0x21' "$nout"

echo
echo "-- the preset removed (0xff: the default script again), released again: a disk boot, no disk here;"
echo "   the node reports its status and an error log (CFW_UEFI_0006, no boot device), which the service"
echo "   processor registers: its SEL record on the node's instance and its error folder"
"$ctl" call NodeBootScriptPreset "$inst" 0xff
"$ctl" call API_SPIF_RESETrelease "$inst" 0x80000000
"$V/vchassis" ram "node$node" 0x14400 32 || true
code=0
"$N" --chassis "$node" > "$nout" 2>&1 || code=$?
grep -iE '^(ERROR|ASSERT|UEFI Error|ras_id|IPMI_LIB|hostfw-node|Boot Manager)' "$nout" | sed -n 1,6p || true
sed -n '/^-- requests/,$p' "$nout"
echo "(hostfw-node exit code $code)"
check_grep "the disk boot fails and its error log reaches the service processor" '^error log CFW_UEFI_0006' "$nout"
echo "-- where the node's secure firmware copied the script for the host libraries (window 0x74000):"
"$V/vchassis" ram "node$node" 0x874000 32 || true

echo
echo "-- the node sensor of instance $inst (Node_Status) after the status reports:"
IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy.$inst" ipmitool -I dummy sdr list 2>&1 | grep -i 'Node_Status' | sed -n 1,2p || true
echo "   its reading (Get Sensor Reading, sensor 0): reading byte, flags, then the asserted offsets"
echo "   (bit n = offset n; the reports set their offsets there)"
nraw "$inst" 0x04 0x2d 0x00
echo "-- SEL of node $node's instance (the status reports on Node_Status, sensor type 0xC0, and the"
echo "   error logs on sensor 0x0e, type 0xC2; ipmitool names neither type) and the chassis SEL (last lines)"
IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy.$inst" ipmitool -I dummy sel list -v 2>&1 | grep -E "^SEL Record ID|Sensor Type|Sensor Number|Event Data" | tail -n 16 | tee "$SP_ROOT/tmp/nodesel.txt"
check_grep "the node's SEL holds the error log record (sensor 0x0e)" 'Sensor Number +: 0e' "$SP_ROOT/tmp/nodesel.txt"
check_grep "and the status reports (sensor 0)" 'Sensor Number +: 00' "$SP_ROOT/tmp/nodesel.txt"
ipmitool -I dummy sel list 2>&1 | tail -n 3
echo "-- the node's error folders:"
ls "$SP_ROOT/logs/Node$node" 2>/dev/null | grep '^ID' | sed -n 1,4p || true
check "the node has its error folders" test -n "$(ls "$SP_ROOT/logs/Node$node" 2>/dev/null | grep '^ID')"

echo
echo "-- the node controller as the node sees it: the panic interrupt request (0xA0044 bit 31) raised"
"$ctl" call API_SPIF_PANICINTnotice "$inst"
"$V/vchassis" sbc "node$node" take | tee "$SP_ROOT/tmp/take.txt" || true
check_grep "the panic request is pending at the node controller" 'panic pending' "$SP_ROOT/tmp/take.txt"
echo "-- node $node writes on its console: its controller's transmit ring and write index"
"$V/vchassis" sbc "node$node" console "node $node: kernel panic - not syncing\\n" || true
echo "-- the console daemon stopped: the release does not wait for it (a few seconds on the clock, then on)"
kill "$cons_pid" 2>/dev/null || true; wait "$cons_pid" 2>/dev/null || true; cons_pid=
rel="$("$ctl" call API_SPIF_RESETrelease "$inst" 0x80000000 || true)"
echo "$rel"
check_eq "the release goes on without the console daemon" "$rel" "rc=0"
echo "-- the node firmware asks for the console loopback (0x40, mode 1): with no console daemon to switch"
echo "   it the request is refused with completion code 0xFF (ipmitool says \"Unable to send RAW command"
echo "   ... rsp=0xff\"); the node's trace (region 52) says which step of the pipe exchange failed"
lb="$(nraw "$inst" 0x38 0x40 1)"
echo "$lb"
check_text "the loopback is refused with 0xFF without the console daemon" 'cmd=0x40 rsp=0xff' "$lb"
