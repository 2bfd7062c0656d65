#!/usr/bin/env bash
# demo: router link check: hapinvoke reports the ten ports of router 0, after router 0 is brought up from cold, then a port that comes up with a lane that needs tuning (the link check's tuning pass re-tunes it with the router's control words) and a port that goes off and is closed
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpuicc-plugin.bash
. scripts/demo.d/rnrlink.bash
rnr_bringup
echo "-- the port status of router 0 (DATA words 0-9 port status, 10-19 far end, 20-29 lanes):"
rnr_check
echo "-- vchassis: lane 7 (port 3) needs tuning (HI-BER, FCS errors) and port 3 reports a link-up event:"
"$V/vchassis" router 0 lane 7 tune
"$V/vchassis" router 0 event 3 up
"$V/vchassis" router 0 show | sed -n 11,13p
echo "-- the link check opens port 3 (XB-TD bit 19) and takes its link-up event; with the router's control"
echo "   words from the generation data its tuning pass re-tunes the lane:"
rnr_check
"$V/vchassis" router 0 show | sed -n 11,13p | tee "$SP_ROOT/tmp/rnrlink-show.txt"
"$V/vchassis" icc 0 reg 0x86 | tee "$SP_ROOT/tmp/rnrlink-reg.txt"
ev="$(awk '/^  port 3 / { for (i = 1; i <= NF; i++) if ($i == "events") print $(i + 1) }' "$SP_ROOT/tmp/rnrlink-show.txt")"
check "the link check took port 3's link-up event" [ $(( ${ev:-0x80} & 0x80 )) -eq 0 ]
check_grep "lane 7 re-tuned and good" '^    lane  7 .* tunes [1-9][0-9]* rate' "$SP_ROOT/tmp/rnrlink-show.txt"
check "port 3 opened (XB-TD bit 19)" reg_bit "$SP_ROOT/tmp/rnrlink-reg.txt" 19 1
echo "-- vchassis: port 6 goes off; the link check reports it down and closes it (IMR, XB-TD bit 22):"
"$V/vchassis" router 0 event 6 off
rnr_check
"$V/vchassis" icc 0 reg 0xc0
"$V/vchassis" icc 0 reg 0x86 | tee "$SP_ROOT/tmp/rnrlink-reg.txt"
check "port 6 closed (XB-TD bit 22 off)" reg_bit "$SP_ROOT/tmp/rnrlink-reg.txt" 22 0
