#!/usr/bin/env bash
# demo: the chassis power-on refused while the board controller reports a failure (its RAS code registered), then powered on; CMU 3 and its routers powered on, router 6's links brought up; a link check job for the interconnect task registered with spjob; everything powered off again
set -euo pipefail
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -e "$SP_ROOT/usr/local/lib/libsp_jobrun.so" ]; then
  echo "IPMIMain or the job library not installed"
  exit 0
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
echo "JobExec_PowerOnPSU(255, 1): $(call JobExec_PowerOnPSU 255 1 0)"
steps 0x8001 "registErrorLog\] end" 1
echo "-- board controller healthy again: the chassis powered on"
call zqpdklib_exSetSensorWoS 33 1 17 > /dev/null
for c in 0 1 2 3 4 5 6 7; do call zqpdklib_exSetSensorWoS 1 0 $((2 * c + 1)) > /dev/null; done
echo "JobExec_PowerOnPSU(255, 1): $(call JobExec_PowerOnPSU 255 1 0)"
echo "chassis powered on (sensor 0 offset 1): $(call checkDiscreteSensorStatus 17 0 2)"
echo "-- CMU $cmu, then its routers $router and $((router + 1)), then router $router's links"
echo "JobExec_PowerOnCMUCommon($cmu): $(call JobExec_PowerOnCMUCommon $cmu 0)"
for r in $router $((router + 1)); do call zqpdklib_exSetSensorWoS 2 0 $((r + 1)) > /dev/null; done
echo "JobExec_PowerOnRNRInNode($cmu): $(call JobExec_PowerOnRNRInNode $cmu 0)"
echo "JobExec_LinkupRNRInNode($router): $(call JobExec_LinkupRNRInNode $router 0 0)"
steps 0x8001 "Target Physical Port" 1
echo "router $router powered (sensor 2 offset 1): $(call checkDiscreteSensorStatus $((router + 1)) 2 2)"
echo "-- spjob regist: a link check (control 0x8100) of router $router for the interconnect task"
"$B/base/jobqueue/spjob" regist /var/RiloCheckTaskQ $((1 << (16 + router))) 0x8100
for _ in $(seq 300); do
  [ -z "$("$B/base/jobqueue/spjob" list)" ] && break
  sleep 0.1
done
steps 0x8001 "RiloTaskOnDemand|updateRiloPortStatus\] end" 3
echo "-- everything off again: links, routers, CMU, chassis (the power manager told)"
echo "JobExec_LinkdownRNRInNode($router): $(call JobExec_LinkdownRNRInNode $router 0)"
echo "JobExec_PowerOffRNRInNode($cmu): $(call JobExec_PowerOffRNRInNode $cmu 0)"
echo "JobExec_PowerOffCMUCommon($cmu): $(call JobExec_PowerOffCMUCommon $cmu 0)"
echo "JobExec_PowerOffPSU(255, 1): $(call JobExec_PowerOffPSU 255 1)"
steps 0x8001 "Notice to Manager" 2
