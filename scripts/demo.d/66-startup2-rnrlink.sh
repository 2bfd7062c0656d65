#!/usr/bin/env bash
# demo: router link healing on a started chassis: IPMIMain's AC-on start prepares the routers from the CMU FRU ROMs and loads their generation data, router 0 is brought up; the link check then finds a lane that needs tuning, re-tunes it and reopens its port
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpuicc-plugin.bash
. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
. scripts/demo.d/rnrlink.bash

echo "-- AC-on start of the IPMI host process (every process ready)"
mkdir -p "$SP_ROOT/tmp/.boot"
rm -f "$SP_ROOT/tmp/BMC_Ready" "$SP_ROOT/tmp/.boot/"{.reboot_operator,Process_Ready}
touch "$SP_ROOT/tmp/.boot/.acon"
ipmimain_start rnrheal
for i in $(seq 0 9); do "$ctl" call zqlib_send_process_ready "$i" >/dev/null; done
wait_until 30 "the start-up to end" grep -q "BMC Ready case" "$out" || true
grep -E "BMC Ready case" "$out" | sed -n 1,2p
check_grep "the AC-on start ends in BMC Ready" 'BMC Ready case AC_ON' "$out"
echo "-- the start-up read each CMU's FRU ROM (its serial in the inventory):"
grep -E "^/CMU#00 " "$SP_ROOT/tmp/fruinfo.txt" || true
check_grep "CMU 0's serial from its ROM" '^/CMU#00 .*SN:[A-Z0-9]+;' "$SP_ROOT/tmp/fruinfo.txt"
ipmimain_stop
rm -f "$SP_ROOT/tmp/.boot/.acon"
rnr_bringup

echo "-- the port status of router 0 (DATA words 0-9 port status, 10-19 far end, 20-29 lanes):"
rnr_check
echo "-- vchassis: lane 9 (port 4) needs tuning (HI-BER, FCS errors) and port 4 reports a link-up event:"
"$V/vchassis" router 0 lane 9 tune
"$V/vchassis" router 0 event 4 up
"$V/vchassis" router 0 show | sed -n 14,16p
echo "-- the link check, with the control words the start-up loaded, opens port 4, finds the lane in its"
echo "   first DFE pass, stops the port, re-tunes the lane and reopens it; the next pass finds it good:"
rnr_check
"$V/vchassis" router 0 show | sed -n 14,16p
"$V/vchassis" icc 0 reg 0x86
"$V/vchassis" router 0 show | sed -n 14,16p >"$SP_ROOT/tmp/rnrheal.txt"
check_grep "lane 9 re-tuned and good" '^ +lane +9 .*tunes [1-9][0-9]* rate' "$SP_ROOT/tmp/rnrheal.txt"
check_no_grep "no lane needs tuning any more" 'needs-tuning' "$SP_ROOT/tmp/rnrheal.txt"
check_grep "port 4 up" '^  port 4 up ' "$SP_ROOT/tmp/rnrheal.txt"
"$V/vchassis" icc 0 reg 0x86 >"$SP_ROOT/tmp/rnrheal-reg.txt"
check "port 4 reopened (XB-TD bit 20)" reg_bit "$SP_ROOT/tmp/rnrheal-reg.txt" 20 1
