#!/usr/bin/env bash
# demo: interconnect network interface: hapinvoke starts an RNI (registers loaded, RAM self-test, clocks) and brings it on-line with its error mask from the generation data, vchassis raises an error with its captures, the error is read, its capture dumped and reset, and the RNI goes off-line and stops
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpuicc-plugin.bash

show() {   # the lines of hapinvoke's output from its DATA on, and any error
  # (a -D size is in bytes, hexadecimal)
  "$H" "$@" >"$SP_ROOT/tmp/iccrni.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/iccrni.out" | sed -n 1,6p
  grep -E 'Error code|0x0402|0x0102|[Dd]etail' "$SP_ROOT/tmp/iccrni.out" | sed -n 1,4p || true
}
state() {   # the RNI's registers and the ND-GT reset and clock as the model holds them
  { "$V/vchassis" icc 0 show | grep -E '^RNI:' || true
    "$V/vchassis" icc 0 reg 0x88
    "$V/vchassis" icc 0 reg 0x89; } | tee "$SP_ROOT/tmp/rni-state.txt"
}
done_ok() { check_grep "$1" 'Command completed' "$SP_ROOT/tmp/iccrni.out"; }
[ -x "$B/sp/dataload/gendatacheck" ] || demo_skip "gendatacheck not built"
echo "-- the RNI's generation data (its error mask, TC registers) in its current hardware data, as the start-up loads it:"
"$B/sp/dataload/gendatacheck" --load RNI 0x11 0x0100 /SYSTEM#0/NODE#0/CPU#0 | tail -1
echo "-- start: TC registers from the generation data, RAM self-test, ND-GT reset released and clock on:"
show /NODE#0 CPUICC_T_RNI_START
done_ok "the RNI start completes"
state
check_grep "the ND-GT reset is released and its clock on" 'reg 0x88 = 0x0000000050000000' "$SP_ROOT/tmp/rni-state.txt"
echo "-- on-line: latched errors cleared, online bits set, error mask opened:"
show /NODE#0 CPUICC_T_RNI_ONLINE
state
check_grep "the online bits are set" 'LOG_ONLINE fc000000' "$SP_ROOT/tmp/rni-state.txt"
check_grep "the error mask is open (a 1 lets an error through)" 'ERASM bfffffff' "$SP_ROOT/tmp/rni-state.txt"
echo "-- vchassis raises error group 2 of TC 1 (ERAS bit 13) with its captures; ERAS and the pending bit:"
"$V/vchassis" icc 0 rnierr 0x2000 capture
show /NODE#0 CPUICC_E_RNI_ERAS_READ -P 1 -D 0 80
check_grep "ERAS bit 13 of TC 1 is read" 'DATA\[0000-0003\]: 00002000 ' "$SP_ROOT/tmp/iccrni.out"
show /NODE#0 CPUICC_E_RNI_ERPAS_READ -D 0
check_grep "the error is pending" 'DATA\[0000-0000\]: 00000001' "$SP_ROOT/tmp/iccrni.out"
echo "-- the captured record of group 2 of TC 1 (header: size, kind 0x41, 0x80, 4; then the registers):"
show /NODE#0 CPUICC_E_RNI_RC_READ -P 0,0x2000 -D 0 7c000
check_grep "the capture record's header" 'DATA\[0000-0003\]: 00002000 00000021 00000080 00000004' "$SP_ROOT/tmp/iccrni.out"
echo "-- the error reset, and the pending bit after it:"
show /NODE#0 CPUICC_E_RNI_ERAS_RESET -P 1 -D 0x2000
show /NODE#0 CPUICC_E_RNI_ERPAS_READ -D 0
check_grep "nothing pending after the reset" 'DATA\[0000-0000\]: 00000000' "$SP_ROOT/tmp/iccrni.out"
echo "-- off-line and stop:"
show /NODE#0 CPUICC_T_RNI_OFFLINE
show /NODE#0 CPUICC_T_RNI_STOP
state
check_grep "off-line" 'LOG_ONLINE 00000000' "$SP_ROOT/tmp/rni-state.txt"
check_grep "and stopped: reset and clock off" 'reg 0x88 = 0x0000000000000000' "$SP_ROOT/tmp/rni-state.txt"
