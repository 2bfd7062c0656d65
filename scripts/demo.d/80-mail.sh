#!/usr/bin/env bash
# demo: a support report mailed in message/partial pieces over STARTTLS with AUTH CRAM-MD5 to a loopback SMTP server
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/smtp-capture.bash
smtp_require
W="$SP_ROOT/tmp/maildemo"
mkdir -p "$W/received" "$SP_ROOT/opt/QZKPzumc/def" "$SP_ROOT/etc/zumc"
cat > "$SP_ROOT/opt/QZKPzumc/def/zum_progress.def" <<'DEF'
' share of one mail reached at the end of each step
Start = 0
POPCert = 2
SMTPConnect = 5
EHLOCmd = 8
AuthCert = 10
MailCmd = 12
RcptCmd = 14
DataCmd = 15
DataEnd = 95
QuitCmd = 98
End = 100
DEF
# A test CA and a server certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$W/ca.key" -out "$SP_ROOT/etc/zumc/ca.pem" \
  -days 1 -subj "/CN=Demo CA" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$W/server.key" -out "$W/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > "$W/san.ext"
openssl x509 -req -in "$W/server.csr" -CA "$SP_ROOT/etc/zumc/ca.pem" -CAkey "$W/ca.key" -CAcreateserial \
  -out "$W/server.pem" -days 1 -extfile "$W/san.ext" 2>/dev/null

T=sp/remote/mail/tests
smtp_start "$W/server.out" --mode plain --cert "$W/server.pem" --key "$W/server.key" \
  --outdir "$W/received" --user mailer --password demo-Pass
echo "SMTP server (aiosmtpd) on 127.0.0.1:$PORT, STARTTLS and AUTH offered"

head -c 200000 /dev/urandom > "$W/transfer.dat"
ZUMC_AUTH_PASSWORD=demo-Pass "$B/sp/remote/mail/zumc_send" --server 127.0.0.1 --port "$PORT" --ssl 1 \
  --auth-user mailer --auth-type 4 --ca /etc/zumc/ca.pem --split 1 --progress \
  --to centre@example.com --from agent@example.com --subject "Report 0001" --file "$W/transfer.dat" | tee "$W/send.out" || true
check_grep "the transport reports the mail sent" '^ZUM_SendEMail: 0$' "$W/send.out"
pieces=$(ls "$W/received"/*.eml 2>/dev/null | wc -l)
echo "pieces received: $pieces"
check "the report came in several message/partial pieces" test "$pieces" -ge 2
"$PY" "$T/reassemble.py" "$W/joined.dat" $(ls "$W/received"/msg-*.eml | sort -V) || true
check "the joined attachment is byte-identical" cmp "$W/transfer.dat" "$W/joined.dat"
echo "communication log (first piece):"
sed -n '1,/QuitCmd\|221 /p' "$SP_ROOT"/var/opt/QZKPzumc/log/zusmtp*.log | cut -c21- | grep -v '^$' | sed -n 1,28p
check_grep "the connection went over STARTTLS" 'STARTTLS' "$SP_ROOT"/var/opt/QZKPzumc/log/zusmtp*.log
check_grep "  with AUTH CRAM-MD5" 'AUTH CRAM-MD5' "$SP_ROOT"/var/opt/QZKPzumc/log/zusmtp*.log
echo "(the WARN line with errno=115 is the non-blocking connect still in progress, EINPROGRESS:"
echo " the transport waits for it with its time-out, and the next line reports the connect done)"
