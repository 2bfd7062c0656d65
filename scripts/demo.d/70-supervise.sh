#!/usr/bin/env bash
# demo: PSU supervision: a supply pulled and another's AC lost with vchassis, the PSU redundancy check through the IPMI host process, its SEL record, the SNMP trap a manager on loopback receives, and the chassis redundancy sensor
set -euo pipefail
. scripts/demo.d/check.bash
ctl="$B/base/ipmistack/ipmimain-ctl"
V="$B/sim"
if [ ! -f "$B/lib/libsp_supervise.so" ] || [ ! -x "$ctl" ]; then
  demo_skip "the supervision library or ipmimain-ctl not built"
fi
mkdir -p "$SP_ROOT/run" "$SP_ROOT/logs"
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"

. scripts/demo.d/trap-manager.bash
trap_manager_start
saved="$(cat "$SP_ROOT/sp/etc/snmp_service.conf" 2>/dev/null || true)"
printf 'service=on\ncommunity=public\ndestination=127.0.0.1:%s\n' "$(cat "$SP_ROOT/run/trap-port")" \
  > "$SP_ROOT/sp/etc/snmp_service.conf"

"$B/base/ipmistack/IPMIMain" > "$SP_ROOT/run/IPMIMain-supervise.out" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" "$mgr" 2>/dev/null || true
  printf '%s\n' "$saved" > "$SP_ROOT/sp/etc/snmp_service.conf"
  "$V/vchassis" psu 1 insert >/dev/null 2>&1 || true
  "$V/vchassis" psu 2 acon >/dev/null 2>&1 || true
}
trap cleanup EXIT
wait_until 30 "IPMIMain to start" grep -q "IPMIMain: ready" "$SP_ROOT/run/IPMIMain-supervise.out" || true
# A chassis in maintenance (sensor 4 off its normal offset 0) sends no trap.
check_eq "the chassis is not in maintenance (sensor 4 at offset 0)" \
  "$("$ctl" call checkDiscreteSensorStatus 17 4 1 || true)" "rc=1"
# The chassis has three PSU slots, all watched by this BoB (the IORC's record).
echo "-- PSU redundancy check with every supply in (rc: 0 redundant, 1 lost, 2 shortage):"
first="$("$ctl" call zqpdklib_check_psu_redundancy 3 || true)"
echo "$first"
check_eq "redundant with every supply in" "$first" "rc=0"
# The redundancy sensor's records so far (earlier steps may have made some).
redundancy_records() { ipmitool -I dummy sel list 2>&1 | grep -c '#0x81 ' || true; }
before81="$(redundancy_records)"
echo "-- vchassis psu 1 pull; the check:"
"$V/vchassis" psu 1 pull
lost="$("$ctl" call zqpdklib_check_psu_redundancy 2 || true)"
echo "$lost"
echo "-- vchassis psu 2 acoff as well; the check:"
"$V/vchassis" psu 2 acoff
short="$("$ctl" call zqpdklib_check_psu_redundancy 2 || true)"
echo "$short"
echo "-- chassis SEL (last lines of the redundancy sensor 0x81 and the supplies: the loss, the supply's AC lost, the shortage):"
# Other units' records (a supply's presence, seen by the host process's own
# rounds) may come between them.
ipmitool -I dummy sel list 2>&1 | grep -E '#0x81 |Power Supply' | tail -n 3
check_eq "two SEL records of the PSU redundancy sensor (0x81)" "$(($(redundancy_records) - before81))" 2
echo "-- the trap texts the manager on loopback received for PSU errors:"
two_traps() { [ "$(grep -c PSU "$traps" 2>/dev/null)" -ge 2 ]; }
wait_until 10 "the traps" two_traps || true
grep PSU "$traps" 2>/dev/null | sed -n 1,3p || echo "(no trap)"
check "the manager received a trap for the loss and one for the shortage" two_traps
echo "-- chassis PSU redundancy sensor 0x81, Get Sensor Reading (third byte: 02 redundant, 04 lost, 08 shortage):"
ipmitool -I dummy raw 0x04 0x2d 0x81 2>&1 | sed -n 1,2p | tee "$SP_ROOT/tmp/reading.txt"
check_eq "the sensor reads shortage (08)" "$(awk '{ print $3 }' "$SP_ROOT/tmp/reading.txt" | head -1)" 08
echo "-- both supplies back; the check in mode 3 registers the recovery:"
# The host process takes an inserted supply in on its own (its FRU status
# set again); the check waits for that, as the periodic check would come
# after it.
psu1_inits() { "$B/base/sptrace/sptrace-dump" 2>/dev/null | grep -c "PSU#1 Init_Hardware_Psu_One end" || true; }
inits="$(psu1_inits)"
"$V/vchassis" psu 1 insert
"$V/vchassis" psu 2 acon
psu1_taken_in() { [ "$(psu1_inits)" -gt "$inits" ]; }
wait_until 10 "the host process to take supply 1 in" psu1_taken_in || true
back="$("$ctl" call zqpdklib_check_psu_redundancy 3 || true)"
echo "$back"
check_eq "redundant again" "$back" "rc=0"
ipmitool -I dummy sel list 2>&1 | tail -n 1
ipmitool -I dummy raw 0x04 0x2d 0x81 2>&1 | sed -n 1,2p | tee "$SP_ROOT/tmp/reading.txt"
check_eq "the sensor reads redundant (02)" "$(awk '{ print $3 }' "$SP_ROOT/tmp/reading.txt" | head -1)" 02
"$ctl" stop >/dev/null || true
wait "$pid" || true
check_eq "the check saw the loss" "$lost" "rc=1"
check_eq "the check saw the shortage" "$short" "rc=2"
