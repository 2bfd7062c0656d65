#!/usr/bin/env bash
# demo: an error report from zug_request goes through the queues to the API daemon stand-in, whose child mails it to a loopback SMTP capture; the centre's side decrypts and reads it
set -euo pipefail
. scripts/demo.d/smtp-capture.bash
smtp_require
W="$SP_ROOT/tmp/reportdemo"
E="$SP_ROOT/opt/QZKPrlib/etc"
mkdir -p "$W/received" "$W/files" "$SP_ROOT/var/tmp" "$SP_ROOT/var/opt/QZKPrlib/log" "$SP_ROOT/var/opt/zumra/log"
centre_install "$W/centre.key"
smtp_start "$W/server.out" --mode plain --outdir "$W/received"
echo "SMTP capture (aiosmtpd) on 127.0.0.1:$PORT"
settings_mail_port "$PORT"

"$B/base/zugpeers/ZUG_DevStatus" &
status=$!
"$B/tests/remote/ZUG_APIDaemon" &
daemon=$!
trap 'kill $daemon $status $SERVER 2>/dev/null || true; wait $daemon $status $SERVER 2>/dev/null || true' EXIT
R="$B/sp/remote/gateway/zug_request"
for _ in $(seq 100); do
  "$R" 39 >/dev/null 2>&1 && break
  sleep 0.1
done
echo "-- communication event 0x40201: error report"
"$R" 0x40201 "PSU#1 input lost"
MSG=$(ls "$W/received"/msg-*.eml | sed -n 1p)
echo "received: $(basename "$MSG"), $(grep -m1 '^Subject:' "$MSG" | tr -d '\r')"
openssl cms -decrypt -binary -in "$MSG" -inkey "$W/centre.key" -recip "$E/zusmscmd1.def" -out "$W/transfer.ZUS"
echo "-- the centre's reader:"
"$B/sp/remote/service/zus_read" "$W/transfer.ZUS" "$W/files" | sed -n 1,12p
echo "-- communication log:"
sed -n 1,3p "$SP_ROOT/var/opt/QZKPrlib/log/zumracom.log"
