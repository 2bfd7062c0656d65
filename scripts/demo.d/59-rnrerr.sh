#!/usr/bin/env bash
# demo: router errors: hapinvoke's error-status read classifies a port error raised in the simulated router (router, link or optical-module cause), the error is cleared, then the link recovery masks, stops, drains, re-tunes and reopens a port with an error rate, and the error rate is gone
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpuicc-plugin.bash
. scripts/demo.d/rnrlink.bash
D11="0,0,0,0,0,0,0,0,0,0,0"

hap() {   # units, HAP, PARA, DATA: the DATA out and any error
  "$H" "$1" "$2" -P "$3" -D "$4" >"$SP_ROOT/tmp/rnrerr.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/rnrerr.out" | sed -n 1,4p
  grep -E 'Error code|0x0402|0x0102' "$SP_ROOT/tmp/rnrerr.out" || true
}
rnr_bringup
echo "-- vchassis: port 3 of router 0 reports a group C error the router caused itself, port 0 one its"
echo "   optical-module capture names (port 0 is electrical: the cause is the link's, d13):"
"$V/vchassis" router 0 error 3 router c
"$V/vchassis" router 0 error 0 module c
"$V/vchassis" router 0 errors | sed -n 1,5p
echo "-- the error-status read of ports 0 and 3 (DATA[3] 0x00000010: d4, the router; DATA[0] 0x00002000: d13):"
hap "/NODE#0,/CMUC#0" CPUICC_E_RNR_ERAS_READ 0x9 "$D11"
check_grep "port 0's error is the link's (d13), port 3's the router's (d4)" 'DATA\[0000-0003\]: 00002000 00000000 00000000 00000010' "$SP_ROOT/tmp/rnrerr.out"
echo "-- the pending bits (ERPAS: ports 0 and 3), then the status clear of both ports:"
hap "/NODE#0" CPUICC_E_RNR_ERPAS_READ 0 0
check_grep "the ports' errors are pending" 'DATA\[0000-0000\]: 0*[1-9a-f]' "$SP_ROOT/tmp/rnrerr.out"
hap "/NODE#0" CPUICC_E_RNR_ERAS_RESET 0x9 "0x2000,0,0,0x10,0,0,0,0,0,0,0"
hap "/NODE#0" CPUICC_E_RNR_ERPAS_READ 0 0
check_grep "nothing pending after the clear" 'DATA\[0000-0000\]: 00000000' "$SP_ROOT/tmp/rnrerr.out"
echo "-- router 1's control words: start-up fills the RNR record from the generation data; router 1's"
echo "   record is filled now, with td_opsr[86] bits 28-42 (the recovery's SerDes stop, enable, re-tune and"
echo "   checks) set in this root's own copy of the data (the shipped entry leaves them off):"
[ -x "$B/sp/dataload/gendatacheck" ] || demo_skip "gendatacheck not built"
G="$SP_ROOT/sp/gendata/RNR/rnr.gendata"
cp "$G" "$SP_ROOT/tmp/rnr.gendata.shipped"
trap 'mv -f "$SP_ROOT/tmp/rnr.gendata.shipped" "$G"' EXIT
sed -i 's/^rnr\.0\.td_opsr\.86 = .*/rnr.0.td_opsr.86 = 0x006007b450000f00/' "$G"
grep '^rnr\.0\.td_opsr\.86 ' "$G"
"$B/sp/dataload/gendatacheck" --load RNR 0x11 0x0100 /SYSTEM#0/ROUTER#1
mv -f "$SP_ROOT/tmp/rnr.gendata.shipped" "$G"
trap - EXIT
echo "-- vchassis: port 3 of router 1 (lanes 6 and 7) shows an error rate:"
"$V/vchassis" router 1 lane 6 rate 200
"$V/vchassis" router 1 lane 7 rate 200
"$V/vchassis" router 1 show | grep -E '^ *lane +[67] '
echo "-- the link recovery of port 3 (PARA 0x8): masks its errors, stops FCPE and RXIF, drains the"
echo "   receive bus, stops, enables and re-tunes the SerDes, sees data again and reopens the port:"
hap "/ROUTER#1,/CMUC#0" CPUICC_E_RNR_LINK_RECOV 0x8 0
check_grep "the recovery completes" 'Command completed' "$SP_ROOT/tmp/rnrerr.out"
echo "-- port 3's lanes after the recovery: the error rate is gone"
"$V/vchassis" router 1 show | grep -E '^ *lane +[67] ' | tee "$SP_ROOT/tmp/rnrerr-lanes.txt"
check_eq "both lanes re-tuned, no error rate" "$(grep -c 'tunes [1-9][0-9]* rate 0/s' "$SP_ROOT/tmp/rnrerr-lanes.txt")" 2
echo "-- port 3: RXIF running again, FCPE and the error masks as the generation data gives them, the"
echo "   monitor mask as saved:"
"$V/vchassis" router 1 errors | sed -n 5p | tee "$SP_ROOT/tmp/rnrerr-port.txt"
check_grep "RXIF running again" 'port 3 .*rxif running' "$SP_ROOT/tmp/rnrerr-port.txt"
for csr in 0x09300040 0x09300350 0x09300750; do
  printf '%s ' "$csr"; "$V/vchassis" icc 1 csr "$csr"
done
