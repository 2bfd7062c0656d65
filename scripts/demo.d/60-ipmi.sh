#!/usr/bin/env bash
# demo: the IPMI stack's host process answering ipmitool -I dummy
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
ipmimain_start ipmi 100
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"
check "IPMIMain is ready" grep -q "IPMIMain: ready" "$out"
ipmitool -I dummy mc info | sed -n 1,6p | tee "$SP_ROOT/tmp/mcinfo.txt"
check_grep "mc info answers with IPMI 2.0" '^IPMI Version +: 2.0' "$SP_ROOT/tmp/mcinfo.txt"
echo "-- sdr list (chassis, first lines):"
ipmitool -I dummy sdr list | sed -n 1,6p | tee "$SP_ROOT/tmp/sdr.txt"
check_grep "the chassis sensors are listed" '^System_Status ' "$SP_ROOT/tmp/sdr.txt"
"$B/base/ipmistack/ipmimain-ctl" call API_ChassisPowerReset 3
echo "-- a platform event, then sel list (last lines):"
ipmitool -I dummy event 1 >/dev/null
ipmitool -I dummy sel list 2>&1 | tail -n 3 | tee "$SP_ROOT/tmp/sel.txt"
check_grep "the event is the last SEL record" 'Upper Critical going high' <(tail -n 1 "$SP_ROOT/tmp/sel.txt")
ipmimain_stop
