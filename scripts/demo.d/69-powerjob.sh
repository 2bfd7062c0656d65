#!/usr/bin/env bash
# demo: node 6 powered on by a job registered with spjob: the IPMI host process runs its power table (with the CPU's PLL start), releases it from reset with its boot data, starts its CPU; then a power-off job and the power manager's notice
set -euo pipefail
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -e "$SP_ROOT/usr/local/lib/libsp_jobrun.so" ] ||
   [ ! -e "$SP_ROOT/sp/lib/libzq_hap_CPU.so" ]; then
  echo "IPMIMain, the job library or the CPU plug-in not installed"
  exit 0
fi
node=6
inst=$((node + 1))

. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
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
wait_jobs() {
  for _ in $(seq "$1"); do
    [ -z "$("$B/base/jobqueue/spjob" list)" ] && return 0
    sleep 0.1
  done
}
echo "-- spjob regist: a node power-on job (control 0x87) on node $node"
"$B/base/jobqueue/spjob" regist /var/PowerJobQ $((1 << node)) 0x87
wait_jobs 3000
echo "-- the job's steps (job library trace):"
"$B/base/sptrace/sptrace-dump" -r 127 -m 144 -l 0x8001 | grep -E "PowerOnNode|ExecHAPTblNode\]|CPUStart\]" | sed -n 1,8p | sed 's/.*text //'
echo "-- node $node's CPU after the job:"
"$B/sim/vchassis" cpu "$node" show | sed -n 2p
echo "-- its boot script in its SBC RAM (0x14400):"
"$B/sim/vchassis" ram "node$node" 0x14400 32 || true
echo "-- node status sensor: CPU started (offset 3): $("$ctl" call checkDiscreteSensorStatus $inst 0 8)"
echo "-- spjob regist: the power-off job (control 0xC7)"
"$B/base/jobqueue/spjob" regist /var/PowerJobQ $((1 << node)) 0xC7
wait_jobs 300
if [ -n "$("$B/base/jobqueue/spjob" list)" ]; then
  # A job still running is the step's failure.
  echo "-- the power-off job has not ended within 30 s:"
  "$B/base/jobqueue/spjob" list
  exit 1
fi
"$B/base/sptrace/sptrace-dump" -r 127 -m 144 -l 0x8001 | grep -E "PowerOffNode\] (Notice|end)" | sed -n 1,4p | sed 's/.*text //'
"$B/sim/vchassis" cpu "$node" show | sed -n 2p
