#!/usr/bin/env bash
# demo: router power: hapinvoke powers router 0 off and on, starts it, brings its ten ports up and the link check shows them up; then two ports are taken down, one looped back, and the frame counters read
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpuicc-plugin.bash
. scripts/demo.d/rnrlink.bash
R="/ROUTER#0,/NODE#0"
L="/ROUTER#0,/CMUC#0"
D="0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"

hap() {   # one HAP; its result line and any error
  "$H" "$@" >"$SP_ROOT/tmp/rnrpower.out" 2>&1 || true
  grep -E 'ended|Error code|0x0402|0x0102' "$SP_ROOT/tmp/rnrpower.out" | sed -n 1,3p || true
}
ports() { "$V/vchassis" rnrpower 0 show | sed -n 1,11p | tee "$SP_ROOT/tmp/rnrpower-ports.txt"; }
ok() { check "$1" grep -q 'ended\|Command completed' "$SP_ROOT/tmp/rnrpower.out"; }
echo "-- router 0's record filled from the shipped generation data, as start-up fills it (its PLL"
echo "   words and the link registers the link-up writes):"
if [ -x "$B/sp/dataload/gendatacheck" ]; then
  "$B/sp/dataload/gendatacheck" --load RNR 0x11 0x0100 /SYSTEM#0/ROUTER#0 | sed -n 1,2p || true   # 0 units: already filled
fi
echo "-- power-off: the RT-FR clock and reset go, the PLL and DLL are put into reset, the ports go down"
hap "$R" CPUICC_T_RNR_POFF
ports
check_eq "every port down" "$(grep -c '^  port [0-9] down' "$SP_ROOT/tmp/rnrpower-ports.txt")" 10
echo "-- power-on (PLL programmed, released, locked), start (crossbar, masks, coordinates), still no port up"
hap "$R" CPUICC_T_RNR_PON
hap "$R" CPUICC_T_RNR_START
"$V/vchassis" rnrpower 0 show | sed -n 1,1p | tee "$SP_ROOT/tmp/rnrpower-state.txt"
check_grep "PLL and DLL released" 'pll released dll released' "$SP_ROOT/tmp/rnrpower-state.txt"
echo "-- link-up of all ten ports (steps 0x700ff: link registers, self test, error clear, reset and clock)"
hap "$L" CPUICC_T_RNR_LINK_UP -P 0x3ff,0x700ff
wait_until 30 "the ten ports to train" rnr_ports_up 10 || true
ports
check "the ten ports are up" rnr_ports_up 10
echo "-- the link check reports the ten ports up (DATA words 0-9: bits 5:4 trained, phase 0x0f0 in bits 17:6)"
"$H" "$L" CPUICC_E_RNR_LINK_CHECK -P 0x3ff,0 -D "$D" >"$SP_ROOT/tmp/rnrpower.out" 2>&1 || true
awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/rnrpower.out" | sed -n 1,4p
# Bits 5:4 of each port's word (DATA words 0-9): trained.
trained=0
for w in $(awk '/\[out\]/ { o = 1 } o && /DATA\[00(0[0-9])-/ { for (i = 2; i <= NF; i++) print $i }' "$SP_ROOT/tmp/rnrpower.out" | sed -n 1,10p); do
  [ $((0x$w & 0x30)) -eq $((0x30)) ] && trained=$((trained + 1))
done
check_eq "the link check reports the ten ports trained" "$trained" 10
echo "-- link-down of ports 2 and 3 (steps 0xf0007: IMR closed, XB-TD offline, MLD link-down, clock, reset,"
echo "   MLD and SerDes stop)"
hap "/ROUTER#0" CPUICC_T_RNR_LINK_DOWN -P 0xc,0xf0007
ports | sed -n 4,5p
check_eq "ports 2 and 3 down" "$(grep -cE '^  port [23] down' "$SP_ROOT/tmp/rnrpower-ports.txt")" 2
echo "-- port 2 put into loopback (type 0 with the masks saved and restored): it comes up on its own"
"$H" "/ROUTER#0" CPUICC_COM_TD_LOOPBACK -m WRITE -P 0x90000004,1 -D "$D" >"$SP_ROOT/tmp/rnrpower.out" 2>&1 || true
grep -E 'ended|Error code' "$SP_ROOT/tmp/rnrpower.out" | sed -n 1,2p || true
ports | sed -n 4,4p
check_grep "port 2 up in loopback" '^  port 2 up' "$SP_ROOT/tmp/rnrpower-ports.txt"
echo "-- the frame counters of ports 0 and 1 (receive pair, FCS pair; 8 words a port)"
D88="$(printf '0,%.0s' $(seq 87))0"
"$H" "/ROUTER#0" CPUICC_COM_TD_FER_CTL -m GET -P 0x3 -D "$D88" >"$SP_ROOT/tmp/rnrpower.out" 2>&1 || true
awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/rnrpower.out" | sed -n 1,3p
check "the frame counters count" nonzero_data "$SP_ROOT/tmp/rnrpower.out"
