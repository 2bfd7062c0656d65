#!/usr/bin/env bash
# demo: sensors through the IPMI host process: a FRU sensor set with its SEL record, the saved states and escalation tables
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
ipmimain_start sensors 100
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"
echo "-- the BoB controller's FRU sensor (33) set exclusively to offset 3, with a SEL record:"
"$B/base/ipmistack/ipmimain-ctl" call zqpdklib_exSetSensorWS 33 0x13 0xff 0 17 id
sel="$(ipmitool -I dummy sel list 2>&1 | tail -n 1)"
printf '%s\n' "$sel"
check_text "the last SEL record is sensor 0x21's (33)" '#0x21 ' "$sel"
echo "-- the same record's bytes (Get SEL Entry of the last record, 0xffff):"
raw="$(ipmitool -I dummy raw 0x0a 0x43 0 0 0xff 0xff 0 0xff)"
printf '%s\n' "$raw"
# After the next record's id, the record: id, type, time, generator, revision, sensor type, number.
check_eq "its sensor number is 0x21" "$(echo $raw | awk '{ print $14 }')" 21
echo "-- sensor save area and escalation tables (owner-only):"
out="$(ls -l "$SP_ROOT/var/nvrdisk/current/sensor")"
printf '%s\n' "$out" | sed -n 1,4p
check_text "the escalation tables are there" 'esctable_inst01' "$out"
check_eq "every file is owner-only" "$(printf '%s\n' "$out" | grep -c '^-' )" "$(printf '%s\n' "$out" | grep -c '^-rw-------')"
ipmimain_stop
