#!/usr/bin/env bash
# demo: router link check: hapinvoke reports the ten ports of router 0, then a port that comes up with a lane that needs tuning (re-tuned by the DFE passes when the router's generation data is loaded) and a port that goes off and is closed
set -euo pipefail
. scripts/demo.d/cpuicc-plugin.bash
U="/ROUTER#0,/CMUC#0"
D="0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"

check() {   # the link check; its DATA and any error
  "$H" "$U" CPUICC_E_RNR_LINK_CHECK -P 0x3ff,0 -D "$D" >"$SP_ROOT/tmp/rnr.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/rnr.out" | sed -n 1,8p
  grep -E 'Error code|0x0402|0x0102' "$SP_ROOT/tmp/rnr.out" || true
}
echo "-- the port status of router 0 (DATA words 0-9 port status, 10-19 far end, 20-29 lanes):"
check
echo "-- vchassis: lane 7 (port 3) needs tuning (HI-BER, FCS errors) and port 3 reports a link-up event:"
"$V/vchassis" router 0 lane 7 tune
"$V/vchassis" router 0 event 3 up
"$V/vchassis" router 0 show | sed -n 11,13p
echo "-- the link check opens port 3 (XB-TD bit 19) and, with the router's control words loaded (the demo root"
echo "   has no start-up to load them), finds the lane, stops the port, re-tunes the lane and reopens it:"
check
"$V/vchassis" router 0 show | sed -n 11,13p
"$V/vchassis" icc 0 reg 0x86
echo "-- vchassis: port 6 goes off; the link check reports it down and closes it (IMR, XB-TD bit 22):"
"$V/vchassis" router 0 event 6 off
check
"$V/vchassis" icc 0 reg 0xc0
"$V/vchassis" icc 0 reg 0x86
