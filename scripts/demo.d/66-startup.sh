#!/usr/bin/env bash
# demo: platform start-up from the IPMI host process: an AC-on start with one process missing, then a restart with every process ready
set -euo pipefail
mkdir -p "$SP_ROOT/run" "$SP_ROOT/logs" "$SP_ROOT/tmp/.boot"
ctl="$B/base/ipmistack/ipmimain-ctl"
V="$B/sim"
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"

# start_host OUT: runs IPMIMain until its control socket is served.
start_host() {
  "$B/base/ipmistack/IPMIMain" > "$1" 2>/dev/null &
  pid=$!
  for _ in $(seq 300); do
    grep -q "IPMIMain: ready" "$1" 2>/dev/null && break
    sleep 0.1
  done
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
echo "-- chassis SEL (last lines): init-complete event (sensor 0x01, data 3 = 01 AC-on) and the wait error"
ipmitool -I dummy sel list 2>&1 | tail -n 3
echo "-- the board units the AC-on brought up: fan units present (rc=4), water-leak check (rc=0: no leak;"
echo "   a failure here is a leak the check found, e.g. a board signal an earlier step left raised)"
"$ctl" call zqpdklib_get_fanu_present || true
"$ctl" call zqpdklib_check_leakage || echo "(the leak check reported a leak)"
echo "-- the inventory the start-up wrote (first lines of /tmp/frueinfo.txt, then the short file's units)"
sed -n 1,4p "$SP_ROOT/tmp/frueinfo.txt"
grep -E "^/(BMCU|FANU|PSU)" "$SP_ROOT/tmp/fruinfo.txt" | sed -n 1,6p
echo "-- the ten processes report ready: the eight console daemons (one per CMU) and the provisioning"
echo "   stand-in started here, the remote support process's name sent"
"$ctl" call zqlib_send_process_ready 0 >/dev/null
for c in $(seq 0 7); do
  "$B/base/osconsoled/osconsoled" "$c" > "$SP_ROOT/run/osconsoled$c.out" 2>&1 &
  cons_pids+=($!)
done
for c in $(seq 0 7); do
  for _ in $(seq 100); do grep -q ready "$SP_ROOT/run/osconsoled$c.out" && break; sleep 0.1; done
done
cat "$SP_ROOT"/run/osconsoled[0-7].out
"$B/base/baseutil/provisioningd" --once
"$ctl" stop >/dev/null
wait $pid || true

echo "-- restart by the operator, not AC-on"
rm -f "$SP_ROOT/tmp/.boot/.acon" "$SP_ROOT/tmp/BMC_Ready"
touch "$SP_ROOT/tmp/.boot/.reboot_operator"
out="$SP_ROOT/run/IPMIMain-startup2.out"
start_host "$out"
grep -E "WAIT_OTHER_PROCESS|BMC Ready" "$out" | sed -n 1,6p
ls "$SP_ROOT/tmp/.boot/Process_Ready" | sed "s|$SP_ROOT||"
echo "-- the power button pressed and released (on the scaled clock the press is a long one)"
"$V/vchassis" gpio-in 13 1
sleep 0.2
"$V/vchassis" gpio-in 13 0
sleep 0.5
grep -E "GPIO#13|Execute Panel" "$out" | sed -n 1,4p
echo "-- chassis SEL (last line): init-complete event, data 3 = 04 operator reboot"
ipmitool -I dummy sel list 2>&1 | tail -n 1
"$ctl" stop >/dev/null
wait $pid || true
rm -f "$SP_ROOT/tmp/.boot/.reboot_operator"
