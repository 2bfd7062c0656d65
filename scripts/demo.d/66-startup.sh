#!/usr/bin/env bash
# demo: platform start-up from the IPMI host process: an AC-on start with one process missing, then a restart with every process ready
set -euo pipefail
. scripts/demo.d/check.bash
mkdir -p "$SP_ROOT/run" "$SP_ROOT/logs" "$SP_ROOT/tmp/.boot"
ctl="$B/base/ipmistack/ipmimain-ctl"
V="$B/sim"
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"

# start_host OUT: runs IPMIMain until its control socket is served.
start_host() {
  "$B/base/ipmistack/IPMIMain" > "$1" 2>/dev/null &
  pid=$!
  wait_until 30 "IPMIMain to start" grep -q "IPMIMain: ready" "$1" || true
}
cons_pids=()
stop_all() {
  kill ${pid:-0} 2>/dev/null || true
  for p in "${cons_pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
}
trap stop_all EXIT

echo "-- AC-on start: no process has reported ready"
rm -f "$SP_ROOT/tmp/BMC_Ready" "$SP_ROOT/tmp/.boot/"{.reboot_operator,Process_Ready}
touch "$SP_ROOT/tmp/.boot/.acon"
out="$SP_ROOT/run/IPMIMain-startup1.out"
start_host "$out"
grep -E "waiting other process|WAIT_OTHER_PROCESS|BMC Ready" "$out" | sed -n 1,6p
ls "$SP_ROOT/tmp/BMC_Ready" "$SP_ROOT/var/nvrdisk/.bmcinit_acon_ready" | sed "s|$SP_ROOT||"
check_grep "the wait for the missing process timed out" 'Waiting other process is timeout' "$out"
check_grep "the AC-on start ends in BMC Ready" '===== BMC Ready case AC_ON =====' "$out"
check "the ready markers are written" test -e "$SP_ROOT/tmp/BMC_Ready" -a -e "$SP_ROOT/var/nvrdisk/.bmcinit_acon_ready"
echo "-- chassis SEL (last lines): init-complete event (sensor 0x01, data 3 = 01 AC-on) and the wait error"
ipmitool -I dummy sel list 2>&1 | tail -n 3 | tee "$SP_ROOT/tmp/sel.txt"
check_grep "the init-complete event of sensor 0x01 is there" '#0x01 ' "$SP_ROOT/tmp/sel.txt"
check_grep "and the wait error (sensor 0x48)" '#0x48 ' "$SP_ROOT/tmp/sel.txt"
echo "-- the board units the AC-on brought up: fan units present (rc=4), water-leak check (rc=0: no leak;"
echo "   a failure here is a leak the check found, e.g. a board signal an earlier step left raised)"
fanu="$("$ctl" call zqpdklib_get_fanu_present || true)"
echo "$fanu"
check_eq "four fan units present" "$fanu" "rc=4"
leak="$("$ctl" call zqpdklib_check_leakage || true)"
echo "$leak"
check_eq "no leak" "$leak" "rc=0"
echo "-- the inventory the start-up wrote (first lines of /tmp/frueinfo.txt, then the short file's units)"
sed -n 1,4p "$SP_ROOT/tmp/frueinfo.txt"
grep -E "^/(BMCU|FANU|PSU)" "$SP_ROOT/tmp/fruinfo.txt" | sed -n 1,6p
check_grep "the inventory holds the CMUs with their ROM serials" '^/CMU#00 Status:Present; PN:[^;]+; SN:[A-Z0-9]+' "$SP_ROOT/tmp/frueinfo.txt"
echo "-- the ten processes report ready: the eight console daemons (one per CMU) and the provisioning"
echo "   stand-in started here, the remote support process's name sent"
"$ctl" call zqlib_send_process_ready 0 >/dev/null
for c in $(seq 0 7); do
  "$B/base/osconsoled/osconsoled" "$c" > "$SP_ROOT/run/osconsoled$c.out" 2>&1 &
  cons_pids+=($!)
done
for c in $(seq 0 7); do
  wait_until 10 "console daemon $c" grep -q ready "$SP_ROOT/run/osconsoled$c.out" || true
done
cat "$SP_ROOT"/run/osconsoled[0-7].out
check_eq "the eight console daemons are ready" "$(cat "$SP_ROOT"/run/osconsoled[0-7].out | grep -c ': ready')" 8
"$B/base/baseutil/provisioningd" --once
"$ctl" stop >/dev/null
wait $pid || true

echo "-- restart by the operator, not AC-on"
rm -f "$SP_ROOT/tmp/.boot/.acon" "$SP_ROOT/tmp/BMC_Ready"
touch "$SP_ROOT/tmp/.boot/.reboot_operator"
out="$SP_ROOT/run/IPMIMain-startup2.out"
# The last wake-up of the interrupt loop's wait (record 0x12000f0).
loop_wakeup() { "$B/base/sptrace/sptrace-dump" -r 25 -m 6 -i 0x12000f0 -n 1; }
before_restart=$(loop_wakeup)
start_host "$out"
grep -E "WAIT_OTHER_PROCESS|BMC Ready" "$out" | sed -n 1,6p
ls "$SP_ROOT/tmp/.boot/Process_Ready" | sed "s|$SP_ROOT||"
check_grep "every process was ready" 'All Process is ready' "$out"
check_grep "the restart ends in BMC Ready as an operator reboot" '===== BMC Ready case Operator Reboot =====' "$out"
echo "-- the power button pressed and released: the chassis is off (no power job ran; its status"
echo "   sensor says so), so the press asks for a power-on at once"
# The interrupt loop registers its lines on its own thread after the start:
# a wake-up of its wait newer than the last one of the first start says it
# is waiting on them.
new_loop_wakeup() { local last; last=$(loop_wakeup); [ -n "$last" ] && [ "$last" != "$before_restart" ]; }
wait_until 30 "the interrupt loop to wait on its lines" new_loop_wakeup || true
# press_release N: the button pressed and released, each edge seen by the
# loop (its Nth line of each).
seen() { [ "$(grep -c "GPIO#13 Int detected, GPIO value=$1" "$out")" -ge "$2" ]; }
press_release() {
  "$V/vchassis" gpio-in 13 1 >/dev/null
  wait_until 10 "the press to be seen" seen 1 "$1" || true
  "$V/vchassis" gpio-in 13 0 >/dev/null
  wait_until 10 "the release to be seen" seen 0 "$1" || true
}
press_release 1
grep -E "GPIO#13|Execute Panel" "$out" | sed -n 1,3p
check_grep "the press is taken as the panel's power-on" 'Execute Panel Power On' "$out"
echo "-- the chassis on (its status sensor at power on, as its power-on job leaves it), pressed again:"
echo "   on the scaled clock the press is a long one, the panel's power-off"
"$ctl" call zqpdklib_exSetSensorWoS 0 1 17 >/dev/null
press_release 2
grep -E "GPIO#13|Execute Panel" "$out" | sed -n 4,6p
check_grep "the press is taken as the panel's power-off" 'Execute Panel Power Off' "$out"
echo "-- chassis SEL (last line): init-complete event, data 3 = 04 operator reboot"
ipmitool -I dummy sel list 2>&1 | tail -n 1
check_eq "the last record: sensor 0x01, data 3 = 04" "$(sel_last 11 15)" "01 04"
"$ctl" stop >/dev/null
wait $pid || true
rm -f "$SP_ROOT/tmp/.boot/.reboot_operator"
