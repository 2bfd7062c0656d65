#!/usr/bin/env bash
# demo: the gateway API: zug_request asks the API daemon (stand-in) for its running children and sends an event through the queues
set -euo pipefail
. scripts/demo.d/check.bash
# Real time for this step: the queue handshake counts its steps in seconds.
export SP_TIME_SCALE=1
. scripts/demo.d/gateway.bash
# The stand-in answers events itself here: this step shows the queues.
gateway_start ZUG_STANDIN_CANNED=1
echo "-- request 39: children of the API daemon"
"$R" 39 | tee "$SP_ROOT/tmp/zug.out"
check_grep "the API daemon answers with its children" '^running children: [0-9]+' "$SP_ROOT/tmp/zug.out"
echo "-- communication event 0x40201 (error report text)"
"$R" 0x40201 "PSU#1 input lost" | tee "$SP_ROOT/tmp/zug.out"
check_grep "the event went through the queues" '^result=0$' "$SP_ROOT/tmp/zug.out"
echo "-- gateway log:"
"$B/sp/remote/gateway/zug_logprint" | cut -c21- | grep -v "ZUG_1207: Request 27 " | tee "$SP_ROOT/tmp/zuglog.txt" | sed -n 1,14p
check "the gateway log is written and readable" test -s "$SP_ROOT/tmp/zuglog.txt"
