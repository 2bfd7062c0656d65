#!/usr/bin/env bash
# demo: an error report is kept while the support centre's SMTP server is down (a line in the error-log sync file, a stored copy of the request, the state bits) and request 48 sends it once the server is back
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/support-centre.bash
. scripts/demo.d/gateway.bash
centre_setup "$SP_ROOT/tmp/resenddemo" "$SP_ROOT/tmp/resenddemo/saved" "$SP_ROOT/var/opt/zumra/sync"
# The step's own places for the kept events (the shipped settings keep
# them elsewhere), put back when the step ends.
cp -p "$E/zidurar.dft" "$E/ZUG_Cnt.def" "$W/saved/"
sed -i -e 's|^ErrLogFile=.*|ErrLogFile=/var/opt/zumra/sync/errlog.txt|' -e 's|^ErrLogMode=.*|ErrLogMode=1|' \
  -e 's|^PPWSaveDir=.*|PPWSaveDir=/var/opt/zumra/save/|' -e 's|^PPWSaveDirMax=.*|PPWSaveDirMax=2048|' "$E/zidurar.dft"
settings_checksum "$E/zidurar.dft"
sed -i 's/^CntStatus=.*/CntStatus=PTOP/' "$E/ZUG_Cnt.def"
DOWN=$("$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
settings_mail_port "$DOWN"

"$B/base/zugpeers/ZUG_CheckInfra" &
CHECK=$!
STOP_PIDS=$CHECK
gateway_start
trap 'kill $daemon $status $CHECK ${SERVER:-} 2>/dev/null || true; wait $daemon $status $CHECK ${SERVER:-} 2>/dev/null || true; cp -p "$W/saved/zidurar.dft" "$W/saved/ZUG_Cnt.def" "$E/"; rm -rf "$SP_ROOT/var/opt/zumra/save" "$SP_ROOT/var/opt/zumra/sync" "$E/ZUG_InfraInfo.bin"' EXIT
echo "-- communication event 0x40201 while nothing listens on port $DOWN"
"$R" 0x40201 "FAN#2 stopped" | sed -n 1,3p || true
# The API daemon's child stores the request and writes the sync line one
# after the other, after the request has been answered: wait for both.
kept() { [ -n "$(ls "$SP_ROOT/var/opt/zumra/save/ppwarranty" 2>/dev/null)" ]; }
kept_and_synced() { kept && grep -q ZUS "$SP_ROOT/var/opt/zumra/sync/errlog.txt" 2>/dev/null; }
wait_until 10 "the report to be kept" kept_and_synced || true
echo "-- kept: store entry and error-log sync line"
ls "$SP_ROOT/var/opt/zumra/save/ppwarranty" || true
check "the request is stored" kept
grep ZUS "$SP_ROOT/var/opt/zumra/sync/errlog.txt" | sed -n 1,2p || true
check_grep "the error-log sync file has its line" 'ZUS' "$SP_ROOT/var/opt/zumra/sync/errlog.txt"
echo "-- the centre is back: request 48"
smtp_start "$W/server.out" --mode plain --outdir "$W/received"
settings_mail_port "$PORT"
"$R" 48
has_mail() { ls "$W/received"/msg-*.eml >/dev/null 2>&1; }
wait_until 30 "the mail at the centre" has_mail || true
MSG=$(ls "$W/received"/msg-*.eml 2>/dev/null | sed -n 1p)
check "the kept report reached the centre" test -n "$MSG"
echo "received: $(basename "$MSG"), $(grep -m1 '^Subject:' "$MSG" | tr -d '\r')"
centre_read "$MSG" 6
left=$(ls "$SP_ROOT/var/opt/zumra/save/ppwarranty" 2>/dev/null | wc -l)
echo "-- store after the resend: $left entries"
check_eq "the store is empty after the resend" "$left" 0
