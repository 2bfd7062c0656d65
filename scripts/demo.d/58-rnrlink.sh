#!/usr/bin/env bash
# demo: router link check: hapinvoke reports the ten ports of router 0, then a faulty port: a lane that needs tuning healed by the DFE passes, a moving FCS counter sent into recovery, a port that went off closed
set -euo pipefail
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
P="$B/sp/hap/cpuicc/libzq_hap_CPUICC.so"
A="$B/sp/hap/aoc/libzq_hap_AOC.so"
if [ ! -x "$H" ] || [ ! -f "$P" ]; then
  echo "hapinvoke or the interconnect plug-in not built"
  exit 0
fi
mkdir -p "$SP_ROOT/sp/lib" "$SP_ROOT/tmp"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_CPUICC.so"
[ -f "$A" ] && ln -sf "$(realpath "$A")" "$SP_ROOT/sp/lib/libzq_hap_AOC.so"
U="/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0"
D="0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"

check() {   # the link check; its DATA and any error
  "$H" "$U" CPUICC_E_RNR_LINK_CHECK -P 0x3ff,0 -D "$D" >"$SP_ROOT/tmp/rnr.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/rnr.out" | sed -n 1,8p
  grep -E 'Error code|0x0402|0x0102' "$SP_ROOT/tmp/rnr.out" || true
}
echo "-- the port status of router 0 (DATA words 0-9 port status, 10-19 far end, 20-29 lanes):"
check
echo "-- vchassis: lane 7 (port 3) needs tuning, port 3 reports a link-up event:"
"$V/vchassis" router 0 lane 7 tune
"$V/vchassis" router 0 event 3 up
"$V/vchassis" router 0 show | sed -n 8,10p
echo "-- the link check finds the lane, stops port 3, re-tunes the lane with its DFE recipe and reopens the port:"
check
"$V/vchassis" router 0 show | sed -n 8,10p
echo "-- vchassis: an error rate on lane 4 (port 2) after a link-up; the recovery check sends the port into recovery:"
"$V/vchassis" router 0 lane 4 rate 2000
"$V/vchassis" router 0 event 2 up
check
"$V/vchassis" router 0 show | sed -n 6,8p
echo "-- vchassis: port 6 goes off; the link check closes it (IMR bits 0 and 5, XB-TD bit 22 cleared):"
"$V/vchassis" router 0 event 6 off
check
"$V/vchassis" icc 0 reg 0xc0
"$V/vchassis" icc 0 reg 0x86
