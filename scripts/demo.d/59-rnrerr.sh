#!/usr/bin/env bash
# demo: router errors: hapinvoke's error-status read classifies a port error raised in the simulated router (router, link or optical-module cause), the error is cleared, then the link recovery masks, stops, drains and reopens a port with an error rate
set -euo pipefail
. scripts/demo.d/cpuicc-plugin.bash
D11="0,0,0,0,0,0,0,0,0,0,0"

hap() {   # units, HAP, PARA, DATA: the DATA out and any error
  "$H" "$1" "$2" -P "$3" -D "$4" >"$SP_ROOT/tmp/rnrerr.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/rnrerr.out" | sed -n 1,4p
  grep -E 'Error code|0x0402|0x0102' "$SP_ROOT/tmp/rnrerr.out" || true
}
echo "-- vchassis: port 3 of router 0 reports a group C error the router caused itself, port 0 one its"
echo "   optical-module capture names (port 0 is electrical: the cause is the link's, d13):"
"$V/vchassis" router 0 error 3 router c
"$V/vchassis" router 0 error 0 module c
"$V/vchassis" router 0 errors | sed -n 1,5p
echo "-- the error-status read of ports 0 and 3 (DATA[3] 0x00000010: d4, the router; DATA[0] 0x00002000: d13):"
hap "/NODE#0,/CMUC#0" CPUICC_E_RNR_ERAS_READ 0x9 "$D11"
echo "-- the pending bits (ERPAS: ports 0 and 3), then the status clear of both ports:"
hap "/NODE#0" CPUICC_E_RNR_ERPAS_READ 0 0
hap "/NODE#0" CPUICC_E_RNR_ERAS_RESET 0x9 "0x2000,0,0,0x10,0,0,0,0,0,0,0"
hap "/NODE#0" CPUICC_E_RNR_ERPAS_READ 0 0
echo "-- vchassis: port 3 shows an error rate; the link recovery of port 3 (PARA 0x8) masks its errors,"
echo "   stops FCPE and RXIF, drains the receive bus and reopens it with the saved monitor mask and RXIF"
echo "   (the SerDes re-tune steps follow the router's control words, which the demo root does not load):"
"$V/vchassis" router 0 lane 6 rate 200
hap "/ROUTER#0,/CMUC#0" CPUICC_E_RNR_LINK_RECOV 0x8 0
echo "-- port 3 after the recovery: RXIF running again, FCPE and the error masks as the generation data"
echo "   gives them (here 0), the monitor mask as saved:"
"$V/vchassis" router 0 errors | sed -n 5p
for csr in 0x09300040 0x09300350 0x09300750; do
  printf '%s ' "$csr"; "$V/vchassis" icc 0 csr "$csr"
done
