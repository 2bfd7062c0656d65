#!/usr/bin/env bash
# demo: the power-log task: the chassis and node 6 powered on by spjob, then a running supply's power-good failed with vchassis: the PSU event reaches the power-log library, which registers the supply's error (SEL record, error folder with its PSU power history)
set -euo pipefail
. scripts/demo.d/check.bash
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -e "$SP_ROOT/usr/local/lib/libsp_powerhist.so" ] ||
   [ ! -e "$SP_ROOT/usr/local/lib/libsp_jobrun.so" ] || [ ! -e "$SP_ROOT/sp/lib/libzq_hap_CPU.so" ]; then
  demo_skip "IPMIMain, the power-log or job library or the CPU plug-in not installed"
fi
node=6
inst=$((node + 1))
psu=1

. scripts/demo.d/ipmimain.bash
# The shipped power-log settings (/sp/etc/ipmimain/powerlog.conf) make the
# task's environment logs every 10 system minutes, so that the supply's
# error carries the chassis's PSU environment and electrical history.
trap ipmimain_stop EXIT
ipmimain_start powerlog
for f in reset panic shutdown; do
  install -m 0600 /dev/null "$SP_ROOT/tmp/dbg_flg_cmd_no_${f}_watch"
done
"$B/sp/hap/cpu/cpufru" > /dev/null
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"
no_jobs() { [ -z "$("$B/base/jobqueue/spjob" list)" ]; }
wait_jobs() {   # at most $1 tenths of a second
  wait_until $((($1 + 9) / 10)) "the job to end" no_jobs || true
}
# A supply shortage shown by an earlier step leaves the chassis board
# controller's status sensor (33) degraded, which refuses a power-on
# ("BFW_ON_DISABLE4"): back to normal, as after the supply's maintenance.
"$ctl" call zqpdklib_exSetSensorWoS 33 1 17 > /dev/null
echo "-- spjob regist: the chassis power-on (control 0x81, all units, mode 1)"
"$B/base/jobqueue/spjob" regist /var/JobExecQ 0x10000000000 0x81 1 1 >/dev/null
wait_jobs 3000
on="$("$ctl" call checkDiscreteSensorStatus 17 0 2 || true)"
echo "-- chassis system status sensor (offset 1 powered): $on"
check_eq "the chassis is powered" "$on" "rc=1"
# A CMU powered off by an earlier step bars its nodes' power-on (the
# node power-on disable flag): node 6's CMU on again first.
cmu=$((node / 2))
if [ "$("$ctl" call checkPowerOnDisableFlag 0x87 "$node")" = "rc=1" ]; then
  echo "-- CMU $cmu is off (its nodes' power-on barred): JobExec_PowerOnCMUCommon($cmu): $("$ctl" call JobExec_PowerOnCMUCommon "$cmu" 0)"
fi
echo "-- node $node ready for power-on, then spjob regist: the node power-on (control 0x87)"
for s in "2 1 $inst" "0 0 $inst" "10 1 $inst"; do
  "$ctl" call zqpdklib_exSetSensorWoS $s > /dev/null
done
"$B/base/jobqueue/spjob" regist /var/JobExecQ $((1 << node)) 0x87 >/dev/null
wait_jobs 3000
"$B/sim/vchassis" cpu "$node" show | sed -n 2p | tee "$SP_ROOT/tmp/cpu6.txt"
check_grep "node 6's CPU runs" 'processor running' "$SP_ROOT/tmp/cpu6.txt"
echo "-- PSU slots (supply $psu is running):"
"$B/sim/vchassis" psu show | sed -n "1p;$((psu + 2))p"
before="$(ipmitool -I dummy sel list 2>/dev/null | wc -l)"
echo "-- vchassis psu $psu pwok-fail: the supply drops its power-good while PS-ON holds"
"$B/sim/vchassis" psu "$psu" pwok-fail
# The power-log task takes the PSU event (code 5) and the library registers
# "BOB_PSU0130" on the chassis.
sel_grew() { [ "$(ipmitool -I dummy sel list 2>/dev/null | wc -l)" -gt "$before" ]; }
wait_until 30 "the supply's SEL record" sel_grew || true
check "a SEL record is added" sel_grew
echo "-- the power-log task's record with its PSU controller snapshot (power-log library trace):"
"$B/base/sptrace/sptrace-dump" -r 40 -m 158 -l 0x8001 | grep -E "psu_no=|psu_sts|psu_fru|save sel error log" | tail -n 4 | sed 's/.*text //'
echo "-- sel list (last lines; the supply's error, then what the PSU redundancy check registered):"
ipmitool -I dummy sel list 2>&1 | tail -n 2
# The supply's error folder: the one whose record carries BOB_PSU0130's
# code (0x50:0x01:0x0021, at offset 36 of the record).
folder=
find_folder() {
  local d
  for d in "$SP_ROOT"/logs/Node16/ID*; do
    [ "$(od -An -tx1 -j36 -N4 "$d/error" 2>/dev/null | tr -d ' ')" = 50012100 ] && folder="$d"
  done
  [ -n "$folder" ]
}
wait_until 30 "the supply's error folder" find_folder || true
check "the supply's error (BOB_PSU0130's code) has its folder" test -n "$folder"
id="${folder##*/ID}"
log_saved() { [ "$("$ctl" call zqlib_checkerrorlog 17 "0x${id:-0}" 2>/dev/null)" = "rc=0" ]; }
wait_until 60 "the log-save threads" log_saved || true
check "the error log is complete" log_saved
echo "-- the error's folder (${folder#"$SP_ROOT"}):"
ls -l "$folder" 2>/dev/null | sed -n '2,$p' | awk '{print $1, $5, $9}'
echo "-- its PSU power history (scan_history_bmc: a length word, then the gzip'ed tar of the chassis's ring logs):"
check "the folder holds the PSU power history" test -s "$folder/scan_history_bmc"
if [ -s "$folder/scan_history_bmc" ]; then
  echo "   length word: $(od -An -tu4 -N4 "$folder/scan_history_bmc" | tr -d ' ') bytes"
  tail -c +5 "$folder/scan_history_bmc" | tar tzvf - | awk '{print "   " $3, $6}'
else
  echo "   (none)"
fi
if [ -s "$folder/detail" ]; then
  echo "-- its detail record: 12 V of CMU controllers 0-7 (mV): $(od -An -tu2 -N16 "$folder/detail" | xargs)"
fi
"$B/sim/vchassis" psu "$psu" pwok-ok > /dev/null
