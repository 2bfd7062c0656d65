#!/usr/bin/env bash
# demo: the gateway API: zug_request asks the API daemon (stand-in) for its running children and sends an event through the queues
set -euo pipefail
# Real time for this step: the queue handshake counts its steps in seconds.
export SP_TIME_SCALE=1
# The gateway's log folder, as the installation makes it (the writers do not).
mkdir -p "$SP_ROOT/var/opt/zumra/log"
"$B/base/zugpeers/ZUG_DevStatus" &
status=$!
# The stand-in answers events itself here: this step shows the queues.
ZUG_STANDIN_CANNED=1 "$B/tests/remote/ZUG_APIDaemon" &
daemon=$!
trap 'kill $daemon $status 2>/dev/null || true; wait $daemon $status 2>/dev/null || true' EXIT
R="$B/sp/remote/gateway/zug_request"
for _ in $(seq 100); do
  "$R" 39 >/dev/null 2>&1 && break
  sleep 0.1
done
echo "-- request 39: children of the API daemon"
"$R" 39
echo "-- communication event 0x40201 (error report text)"
"$R" 0x40201 "PSU#1 input lost"
echo "-- gateway log:"
"$B/sp/remote/gateway/zug_logprint" | cut -c21- | grep -v "ZUG_1207: Request 27 " | sed -n 1,14p
