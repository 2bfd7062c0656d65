#!/usr/bin/env bash
# demo: sensors through the IPMI host process: a FRU sensor set with its SEL record, the saved states and escalation tables
set -euo pipefail
. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
ipmimain_start sensors 100
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"
echo "-- the BoB controller's FRU sensor (33) set exclusively to offset 3, with a SEL record:"
"$B/base/ipmistack/ipmimain-ctl" call zqpdklib_exSetSensorWS 33 0x13 0xff 0 17 id
out="$(ipmitool -I dummy sel list 2>&1)"
printf '%s\n' "$out" | sed -n 1,4p
echo "-- the same record's bytes (Get SEL Entry):"
ipmitool -I dummy raw 0x0a 0x43 0 0 0 0 0 0xff
echo "-- sensor save area and escalation tables (owner-only):"
out="$(ls -l "$SP_ROOT/var/nvrdisk/current/sensor")"
printf '%s\n' "$out" | sed -n 1,4p
ipmimain_stop
