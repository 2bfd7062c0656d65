#!/usr/bin/env bash
# demo: zus_send mails a configuration file report as S/MIME to a loopback SMTP capture; the centre's side decrypts it and reads the transfer file
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/smtp-capture.bash
smtp_require
W="$SP_ROOT/tmp/zusdemo"
E="$SP_ROOT/opt/QZKPrlib/etc"
mkdir -p "$W/received" "$W/files" "$SP_ROOT/opt/QZKPrlib/bin" "$SP_ROOT/var/tmp" "$SP_ROOT/var/opt/QZKPrlib/log"
centre_install "$W/centre.key"

smtp_start "$W/server.out" --mode plain --outdir "$W/received"
echo "SMTP capture (aiosmtpd) on 127.0.0.1:$PORT"
settings_mail_port "$PORT"

CONF=/sp/etc/hce.conf
[ -f "$SP_ROOT$CONF" ] || { CONF=/tmp/zusdemo/config.txt; seq 1 2000 | sed 's/^/setting./' > "$SP_ROOT$CONF"; }
cp "$SP_ROOT$CONF" "$W/sent.conf"
"$B/sp/remote/service/zus_send" --text "ZUS0019I configuration report" "$CONF" || true
MSG=$(ls "$W/received"/msg-*.eml 2>/dev/null | sed -n 1p)
check "the centre's SMTP capture received the report" test -n "$MSG"
echo "received: $(basename "$MSG"), $(grep -m1 '^Subject:' "$MSG" | tr -d '\r')"
grep -m1 -i '^Content-Type:' "$MSG" | tr -d '\r'
check_grep "it is S/MIME" '^Content-Type: application/(x-)?pkcs7-mime' "$MSG"
openssl cms -decrypt -binary -in "$MSG" -inkey "$W/centre.key" -recip "$E/zusmscmd1.def" -out "$W/transfer.ZUS"
echo "-- the centre's reader:"
"$B/sp/remote/service/zus_read" "$W/transfer.ZUS" "$W/files"
check "the archived file is byte-identical to $CONF" cmp "$W/sent.conf" "$W/files/$(basename "$CONF")"
echo "-- communication log:"
sed -n 1,3p "$SP_ROOT/var/opt/QZKPrlib/log/zumracom.log"
