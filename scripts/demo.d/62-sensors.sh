#!/usr/bin/env bash
# demo: sensors through the IPMI host process: a FRU sensor set with its SEL record, the saved states and escalation tables
set -euo pipefail
mkdir -p "$SP_ROOT/run"
"$B/base/ipmistack/IPMIMain" > "$SP_ROOT/run/IPMIMain-sensors.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "IPMIMain: ready" "$SP_ROOT/run/IPMIMain-sensors.out" 2>/dev/null && break
  sleep 0.1
done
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
"$B/base/ipmistack/ipmimain-ctl" stop
wait $pid || true
