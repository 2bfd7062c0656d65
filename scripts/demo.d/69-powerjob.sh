#!/usr/bin/env bash
# demo: node 6 powered on by a job registered with spjob: the IPMI host process runs its power table (with the CPU's PLL start), releases it from reset with its boot data, starts its CPU; then a power-off job and the power manager's notice
set -euo pipefail
. scripts/demo.d/check.bash
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -e "$SP_ROOT/usr/local/lib/libsp_jobrun.so" ] ||
   [ ! -e "$SP_ROOT/sp/lib/libzq_hap_CPU.so" ]; then
  demo_skip "IPMIMain, the job library or the CPU plug-in not installed"
fi
node=6
inst=$((node + 1))

. scripts/demo.d/ipmimain.bash
# The maintenance sensors this step sets (the chassis's, 4, and the CMU's)
# go back to normal when it ends: a chassis left in maintenance sends no
# SNMP trap, and a later step's supply pull would pass unreported.
finish() {
  for s in 4 $((5 + node / 2)); do
    "$ctl" call zqpdklib_exSetSensorWoS "$s" 0 17 >/dev/null 2>&1 || true
  done
  ipmimain_stop
}
trap finish EXIT
ipmimain_start powerjob
# No node firmware answers behind the node: its watch timers are off.
for f in reset panic shutdown; do
  install -m 0600 /dev/null "$SP_ROOT/tmp/dbg_flg_cmd_no_${f}_watch"
done
"$B/sp/hap/cpu/cpufru" > /dev/null

echo "-- node $node ready for power-on: its router powered (sensor 2), itself off (sensor 0 offset 0), healthy"
for s in "2 1 $inst" "0 0 $inst" "10 1 $inst" "4 1 17" "$((5 + node / 2)) 1 17"; do
  "$ctl" call zqpdklib_exSetSensorWoS $s > /dev/null
done
"$B/sim/vchassis" cpu "$node" show | sed -n 2p
# Waits until no job is registered (at most $1 polls of 0.1 s).
no_jobs() { [ -z "$("$B/base/jobqueue/spjob" list)" ]; }
wait_jobs() {   # at most $1 tenths of a second
  wait_until $((($1 + 9) / 10)) "the job to end" no_jobs || true
}
echo "-- spjob regist: a node power-on job (control 0x87) on node $node"
id=$("$B/base/jobqueue/spjob" regist /var/JobExecQ $((1 << node)) 0x87 || true)
echo "job $id"
check "spjob prints the job's id" test -n "$id"
wait_jobs 3000
check "the job ended" no_jobs
echo "-- the job's steps (job library trace):"
"$B/base/sptrace/sptrace-dump" -r 127 -m 144 -l 0x8001 | grep -E "PowerOnNode|ExecHAPTblNode\]|CPUStart\]" | sed -n 1,8p | sed 's/.*text //'
echo "-- node $node's CPU after the job:"
"$B/sim/vchassis" cpu "$node" show | sed -n 2p | tee "$SP_ROOT/tmp/cpu6.txt"
check_grep "the CPU runs" 'processor running' "$SP_ROOT/tmp/cpu6.txt"
echo "-- its boot script in its SBC RAM (0x14400):"
"$B/sim/vchassis" ram "node$node" 0x14400 32 | tee "$SP_ROOT/tmp/ram6.txt" || true
check_grep "the boot script is there (setenv ...)" '^0x00014400: 73 65 74 65 6e 76 ' "$SP_ROOT/tmp/ram6.txt"
started="$("$ctl" call checkDiscreteSensorStatus $inst 0 8 || true)"
echo "-- node status sensor: CPU started (offset 3): $started"
check_eq "the node's status sensor says CPU started" "$started" "rc=1"
echo "-- spjob regist: the power-off job (control 0xC7)"
"$B/base/jobqueue/spjob" regist /var/JobExecQ $((1 << node)) 0xC7 >/dev/null
wait_jobs 300
if [ -n "$("$B/base/jobqueue/spjob" list)" ]; then
  # A job still running is the step's failure.
  echo "-- the power-off job has not ended within 30 s:"
  "$B/base/jobqueue/spjob" list
  exit 1
fi
"$B/base/sptrace/sptrace-dump" -r 127 -m 144 -l 0x8001 | grep -E "PowerOffNode\] (Notice|end)" | sed -n 1,4p | sed 's/.*text //'
"$B/sim/vchassis" cpu "$node" show | sed -n 2p | tee "$SP_ROOT/tmp/cpu6.txt"
check_grep "the CPU is off again (PLLs stopped)" 'PLLs stopped' "$SP_ROOT/tmp/cpu6.txt"
notice_traced() { "$B/base/sptrace/sptrace-dump" -r 127 -m 144 -l 0x8001 | grep -q "PowerOffNode\] Notice"; }
check "the power manager was told" notice_traced
