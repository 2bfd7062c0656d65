#!/usr/bin/env bash
# demo: an error report from zug_request goes through the queues to the API daemon ZUG_APIDaemon, whose child mails it to a loopback SMTP capture; the centre's side decrypts and reads it
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/smtp-capture.bash
. scripts/demo.d/gateway.bash
smtp_require
W="$SP_ROOT/tmp/reportdemo"
E="$SP_ROOT/opt/QZKPrlib/etc"
mkdir -p "$W/received" "$W/files" "$SP_ROOT/var/tmp" "$SP_ROOT/var/opt/QZKPrlib/log"
centre_install "$W/centre.key"
smtp_start "$W/server.out" --mode plain --outdir "$W/received"
echo "SMTP capture (aiosmtpd) on 127.0.0.1:$PORT"
settings_mail_port "$PORT"

STOP_PIDS=$SERVER
gateway_start
echo "-- communication event 0x40201: error report"
"$R" 0x40201 "PSU#1 input lost" | tee "$W/request.out"
check_grep "the daemon took the event" '^result=0$' "$W/request.out"
has_mail() { ls "$W/received"/msg-*.eml >/dev/null 2>&1; }
wait_until 30 "the mail at the centre" has_mail || true
MSG=$(ls "$W/received"/msg-*.eml 2>/dev/null | sed -n 1p)
check "the report mail is at the centre" test -n "$MSG"
echo "received: $(basename "$MSG"), $(grep -m1 '^Subject:' "$MSG" | tr -d '\r')"
openssl cms -decrypt -binary -in "$MSG" -inkey "$W/centre.key" -recip "$E/zusmscmd1.def" -out "$W/transfer.ZUS"
echo "-- the centre's reader:"
"$B/sp/remote/service/zus_read" "$W/transfer.ZUS" "$W/files" | tee "$W/read.out" | sed -n 1,12p
check_grep "the centre reads the error report's text" 'PSU#1 input lost' "$W/read.out"
echo "-- communication log:"
sed -n 1,3p "$SP_ROOT/var/opt/QZKPrlib/log/zumracom.log"
