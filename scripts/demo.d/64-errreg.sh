#!/usr/bin/env bash
# demo: an error registered through the IPMI host process: its SEL record, its folder with the record and the three archives, and the error-log check
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
ipmimain_start errreg 100
echo "-- register BOB_PSU0101-0 on the chassis (instance 17):"
"$ctl" ras BOB_PSU0101-0 17
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"
echo "-- sel list (last lines):"
ipmitool -I dummy sel list 2>&1 | tail -n 3
id="$(ipmitool -I dummy sel list 2>/dev/null | tail -n 1 | awk '{print $1}')"
folder="$(printf '%s/logs/Node16/ID%04x' "$SP_ROOT" "0x$id")"
echo "-- zqlib_checkerrorlog 17 0x$id (waits for the log-save threads):"
log_saved() { [ "$("$ctl" call zqlib_checkerrorlog 17 "0x$id" 2>/dev/null)" = "rc=0" ]; }
wait_until 60 "the log-save threads" log_saved || true
out="$("$ctl" call zqlib_checkerrorlog 17 "0x$id" || true)"
echo "$out"
check_eq "the error log is complete" "$out" "rc=0"
echo "-- the error's folder:"
ls -l "$folder" | sed -n '2,$p' | awk '{print $1, $5, $9}'
for f in error configuration.zip sensorlist.zip sp_trace_snap.zip; do
  check "the folder holds $f" test -s "$folder/$f"
done
echo "-- the error record (128 bytes):"
od -A d -t x1 "$folder/error" | sed -n 1,8p
ipmimain_stop
# Bytes 36-38 of the record: the error code of the catalogue's record of
# BOB_PSU0101-0 (0x50:0x01:0x0041).
code="$(od -A n -j 36 -N 3 -t x1 "$folder/error" | tr -d ' \n')"
echo "-- error code in the record: $code"
check_eq "the record carries the error code of BOB_PSU0101-0" "$code" "500141"
