#!/usr/bin/env bash
# demo: router link check: hapinvoke reports the ten ports of router 0, then a port that comes up with a lane that needs tuning (re-tuned by the DFE passes when the router's generation data is loaded) and a port that goes off and is closed
set -euo pipefail
. scripts/demo.d/cpuicc-plugin.bash
. scripts/demo.d/rnrlink.bash
echo "-- the port status of router 0 (DATA words 0-9 port status, 10-19 far end, 20-29 lanes):"
rnr_check
echo "-- vchassis: lane 7 (port 3) needs tuning (HI-BER, FCS errors) and port 3 reports a link-up event:"
"$V/vchassis" router 0 lane 7 tune
"$V/vchassis" router 0 event 3 up
"$V/vchassis" router 0 show | sed -n 11,13p
echo "-- the link check opens port 3 (XB-TD bit 19) and, with the router's control words loaded (the demo root"
echo "   has no start-up to load them), finds the lane, stops the port, re-tunes the lane and reopens it:"
rnr_check
"$V/vchassis" router 0 show | sed -n 11,13p
"$V/vchassis" icc 0 reg 0x86
echo "-- vchassis: port 6 goes off; the link check reports it down and closes it (IMR, XB-TD bit 22):"
"$V/vchassis" router 0 event 6 off
rnr_check
"$V/vchassis" icc 0 reg 0xc0
"$V/vchassis" icc 0 reg 0x86
