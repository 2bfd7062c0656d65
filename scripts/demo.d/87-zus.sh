#!/usr/bin/env bash
# demo: zus_send mails a configuration file report as S/MIME to a loopback SMTP capture; the centre's side decrypts it and reads the transfer file
set -euo pipefail
. scripts/demo.d/smtp-capture.bash
smtp_require
W="$SP_ROOT/tmp/zusdemo"
E="$SP_ROOT/opt/QZKPrlib/etc"
mkdir -p "$W/received" "$W/files" "$SP_ROOT/opt/QZKPrlib/bin" "$SP_ROOT/var/tmp" "$SP_ROOT/var/opt/QZKPrlib/log"
# The centre's key pair is made here (no private key is shipped); its
# certificate goes behind the link zusmscmd.def, and zusmscmd where the
# library runs it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$W/centre.key" -out "$E/zusmscmd1.def" \
  -days 1 -subj "/CN=Demo Support Centre" 2>/dev/null
ln -sf zusmscmd1.def "$E/zusmscmd.def"
cp "$B/sp/remote/service/zusmscmd" "$SP_ROOT/opt/QZKPrlib/bin/zusmscmd"

smtp_start "$W/server.out" --mode plain --outdir "$W/received"
echo "SMTP capture (aiosmtpd) on 127.0.0.1:$PORT"
# The installed settings send to that port (the settings file keeps its checksum).
"$PY" - "$E/zidurar.dft" "$PORT" <<'PYEOF'
import re, sys
path, port = sys.argv[1], sys.argv[2]
text = open(path, "rb").read().decode()
text = re.sub(r"(?m)^MailPort=.*$", "MailPort=" + port, text)
body = text[:text.rfind("Chksum=")]
total = 0
for b in body.encode():
    total = (total + b) & 0xFFFFFF
open(path, "w").write(body + "Chksum=%08x\n" % total)
PYEOF

CONF=/sp/etc/hce.conf
[ -f "$SP_ROOT$CONF" ] || { CONF=/tmp/zusdemo/config.txt; seq 1 2000 | sed 's/^/setting./' > "$SP_ROOT$CONF"; }
cp "$SP_ROOT$CONF" "$W/sent.conf"
"$B/sp/remote/service/zus_send" --text "ZUS0019I configuration report" "$CONF"
MSG=$(ls "$W/received"/msg-*.eml | sed -n 1p)
echo "received: $(basename "$MSG"), $(grep -m1 '^Subject:' "$MSG" | tr -d '\r')"
grep -m1 -i '^Content-Type:' "$MSG" | tr -d '\r'
openssl cms -decrypt -binary -in "$MSG" -inkey "$W/centre.key" -recip "$E/zusmscmd1.def" -out "$W/transfer.ZUS"
echo "-- the centre's reader:"
"$B/sp/remote/service/zus_read" "$W/transfer.ZUS" "$W/files"
cmp "$W/sent.conf" "$W/files/$(basename "$CONF")" && echo "the archived file is byte-identical to $CONF"
echo "-- communication log:"
sed -n 1,3p "$SP_ROOT/var/opt/QZKPrlib/log/zumracom.log"
