#!/usr/bin/env bash
# demo: the chassis power-on refused while the board controller reports a failure (its RAS code registered), then powered on; CMU 3 and its routers powered on, router 6's links brought up; a link check job for the interconnect task registered with spjob; everything powered off again
set -euo pipefail
. scripts/demo.d/check.bash
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -e "$SP_ROOT/usr/local/lib/libsp_jobrun.so" ]; then
  demo_skip "IPMIMain or the job library not installed"
fi
cmu=3
router=$((2 * cmu))
ci=$((2 * cmu + 1))

. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
ipmimain_start powerjob-units
call() { "$ctl" call "$@"; }
steps() { "$B/base/sptrace/sptrace-dump" -r 127 -m 144 -l "$1" | grep -E "$2" | sed -n 1,"$3"p | sed 's/.*text //'; }

echo "-- chassis off, its board controller failed (sensor 33 offset 0): power-on refused"
call zqpdklib_exSetSensorWoS 0 0 17 > /dev/null
call zqpdklib_exSetSensorWoS 33 0 17 > /dev/null
r="$(call JobExec_PowerOnPSU 255 1 0 || true)"
echo "JobExec_PowerOnPSU(255, 1): $r (-1: the job refused)"
check_eq "the power-on is refused (-1)" "$r" "rc=-1"
steps 0x8001 "registErrorLog\] end" 1 | tee "$SP_ROOT/tmp/pj2.txt"
check_grep "the failure's RAS code is registered" 'registErrorLog\] end' "$SP_ROOT/tmp/pj2.txt"
echo "-- board controller healthy again: the chassis powered on"
call zqpdklib_exSetSensorWoS 33 1 17 > /dev/null
for c in 0 1 2 3 4 5 6 7; do call zqpdklib_exSetSensorWoS 1 0 $((2 * c + 1)) > /dev/null; done
# job NAME ARG...: the handler called, its result shown and checked.
job() {
  local r
  r="$(call "$@" || true)"
  echo "$1(${*:2}): $r"
  check_eq "$1 succeeds" "$r" "rc=0"
}
job JobExec_PowerOnPSU 255 1 0
on="$(call checkDiscreteSensorStatus 17 0 2 || true)"
echo "chassis powered on (sensor 0 offset 1): $on"
check_eq "the chassis is on" "$on" "rc=1"
echo "-- CMU $cmu, then its routers $router and $((router + 1)), then router $router's links"
job JobExec_PowerOnCMUCommon $cmu 0
for r in $router $((router + 1)); do call zqpdklib_exSetSensorWoS 2 0 $((r + 1)) > /dev/null; done
job JobExec_PowerOnRNRInNode $cmu 0
job JobExec_LinkupRNRInNode $router 0 0
steps 0x8001 "Target Physical Port" 1
on="$(call checkDiscreteSensorStatus $((router + 1)) 2 2 || true)"
echo "router $router powered (sensor 2 offset 1): $on"
check_eq "router $router is powered" "$on" "rc=1"
echo "-- spjob regist: a link check (control 0x8100) of router $router for the interconnect task"
id=$("$B/base/jobqueue/spjob" regist /var/RiloCheckTaskQ $((1 << (16 + router))) 0x8100 || true)
echo "job $id"
no_jobs() { [ -z "$("$B/base/jobqueue/spjob" list)" ]; }
wait_until 30 "the link check job" no_jobs || true
check "the link check job ended" no_jobs
steps 0x8001 "RiloTaskOnDemand|updateRiloPortStatus\] end" 3 | tee "$SP_ROOT/tmp/pj2.txt"
check_grep "the interconnect task ran it" 'RiloTaskOnDemand\] end' "$SP_ROOT/tmp/pj2.txt"
echo "-- everything off again: links, routers, CMU, chassis (the power manager told)"
job JobExec_LinkdownRNRInNode $router 0
job JobExec_PowerOffRNRInNode $cmu 0
job JobExec_PowerOffCMUCommon $cmu 0
job JobExec_PowerOffPSU 255 1
steps 0x8001 "Notice to Manager" 2 | tee "$SP_ROOT/tmp/pj2.txt"
check_grep "the power manager was told" 'Notice to Manager' "$SP_ROOT/tmp/pj2.txt"
