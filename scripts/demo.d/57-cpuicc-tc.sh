#!/usr/bin/env bash
# demo: interconnect RAM self-test and network interface: hapinvoke self-tests the RAMs of all six TCs (then with a RAM made to fail), reads a TC's DMA monitors and an RNI's counters, and raises, reads and resets an RNI error
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpuicc-plugin.bash

show() {   # the lines of hapinvoke's output from its DATA on, and any error
  # (a -D size is in bytes, hexadecimal)
  "$H" "$@" >"$SP_ROOT/tmp/icctc.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/icctc.out" | sed -n 1,10p
  grep -E 'Error code|0x0402|0x0102|[Dd]etail' "$SP_ROOT/tmp/icctc.out" | sed -n 1,4p || true
}
echo "-- RAM self-test of the seven internal units of TCs 0-5 (PARA 0x3f,0x7f): passes"
show /NODE#0 CPUICC_COM_RBIST -m TC -P 0x3f,0x7f
check_grep "the self-test passes" 'Command completed' "$SP_ROOT/tmp/icctc.out"
echo "-- vchassis: RAM 0x82 of unit 1 of TC 2 fails at address 0x1f0, bit 5; the self-test reports it (0x4020006):"
"$V/vchassis" icc 0 ramfail tc 2 1 0x82 0x1f0 5
show /NODE#0 CPUICC_COM_RBIST -m TC -P 0x3f,0x7f
check_grep "the failing RAM is reported" 'Error code : 0x04020006' "$SP_ROOT/tmp/icctc.out"
"$V/vchassis" icc 0 ramfail clear
echo "-- the DMA monitor registers of TC 2 after vchassis sets one:"
"$V/vchassis" icc 0 monitor 2 5 0x600000015
show /NODE#0 CPUICC_COM_TC_MON_REG_READ -m READ -P 2 -D 0 30
check_grep "the monitor register set is read" 'DATA\[0008-0011\]: 00000000 00000000 00000006 00000015' "$SP_ROOT/tmp/icctc.out"
echo "-- RNI 3's interface counters after some traffic, then cleared:"
"$V/vchassis" icc 0 traffic 3 10
show /NODE#0 CPUICC_COM_TC_SOFT_PA_READ -m READ_RNI -P 3 -D 0 88
check_grep "the counters show the traffic" 'DATA\[0000-0003\]: 00000000 0000000a 00000000 00000014' "$SP_ROOT/tmp/icctc.out"
show /NODE#0 CPUICC_COM_TC_SOFT_PA_READ -m CLEAR_RNI -P 3
echo "-- an RNI error raised (ERASSET 0x41) behind a mask opened for it (ERASM 0x41: a 1 lets an error through, as the on-line opens it), read (ERAS, pending bit) and reset:"
show /NODE#0 CPUICC_E_RNI_ERASM_WRITE -P 1 -D 0x41
show /NODE#0 CPUICC_E_RNI_ERASSET_WRITE -P 1 -D 0x41
show /NODE#0 CPUICC_E_RNI_ERAS_READ -P 1 -D 0 80
show /NODE#0 CPUICC_E_RNI_ERPAS_READ -D 0
check_grep "the error is pending" 'DATA\[0000-0000\]: 00000001' "$SP_ROOT/tmp/icctc.out"
show /NODE#0 CPUICC_E_RNI_ERAS_RESET -P 1 -D 0x41
show /NODE#0 CPUICC_E_RNI_ERPAS_READ -D 0
check_grep "no error pending after the reset" 'DATA\[0000-0000\]: 00000000' "$SP_ROOT/tmp/icctc.out"
