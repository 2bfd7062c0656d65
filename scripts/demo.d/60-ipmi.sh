#!/usr/bin/env bash
# demo: the IPMI stack's host process answering ipmitool -I dummy
set -euo pipefail
mkdir -p "$SP_ROOT/run"
"$B/base/ipmistack/IPMIMain" > "$SP_ROOT/run/IPMIMain.out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "IPMIMain: ready" "$SP_ROOT/run/IPMIMain.out" 2>/dev/null && break
  sleep 0.1
done
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"
ipmitool -I dummy mc info | sed -n 1,6p
echo "-- sdr list (chassis, first lines):"
ipmitool -I dummy sdr list | sed -n 1,6p
"$B/base/ipmistack/ipmimain-ctl" call API_ChassisPowerReset 3
echo "-- a platform event, then sel list:"
ipmitool -I dummy event 1 >/dev/null
ipmitool -I dummy sel list 2>&1
"$B/base/ipmistack/ipmimain-ctl" stop
wait $pid || true
