#!/usr/bin/env bash
# demo: the IPMI stack's host process answering ipmitool -I dummy
set -euo pipefail
. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
ipmimain_start ipmi 100
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"
ipmitool -I dummy mc info | sed -n 1,6p
echo "-- sdr list (chassis, first lines):"
ipmitool -I dummy sdr list | sed -n 1,6p
"$B/base/ipmistack/ipmimain-ctl" call API_ChassisPowerReset 3
echo "-- a platform event, then sel list:"
ipmitool -I dummy event 1 >/dev/null
ipmitool -I dummy sel list 2>&1
ipmimain_stop
