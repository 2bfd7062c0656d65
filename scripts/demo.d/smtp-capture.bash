# Sourced by the mail demo steps: the loopback SMTP server of the mail tests
# (sp/remote/mail/tests/smtp_server.py), in real time.
PY=/usr/bin/python3
export SP_TIME_SCALE=1

# Exits the step with a note when the server cannot run here.
smtp_require() {
  if ! "$PY" -c 'import aiosmtpd' 2>/dev/null; then
    demo_skip "python3-aiosmtpd is not installed (scripts/setup installs it)"
  fi
}

# smtp_start OUTFILE ARGS...: starts the server with ARGS, stops it when the
# step ends, and sets PORT once it listens.
smtp_start() {
  local out="$1"
  shift
  "$PY" sp/remote/mail/tests/smtp_server.py "$@" > "$out" &
  SERVER=$!
  trap 'kill $SERVER 2>/dev/null || true; wait $SERVER 2>/dev/null || true' EXIT
  wait_until 10 "the SMTP server to listen" grep -q '^PORT ' "$out" || true
  PORT=$(sed -n 's/^PORT //p' "$out")
}

# centre_install KEYFILE: the centre's key pair is made here (no private key
# is shipped); its certificate goes behind the link zusmscmd.def, and
# zusmscmd where the library runs it.
centre_install() {
  local e="$SP_ROOT/opt/QZKPrlib/etc"
  mkdir -p "$SP_ROOT/opt/QZKPrlib/bin"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1" -out "$e/zusmscmd1.def" \
    -days 1 -subj "/CN=Demo Support Centre" 2>/dev/null
  ln -sf zusmscmd1.def "$e/zusmscmd.def"
  # spenv links the build's own there; a root without it gets a copy.
  [ -e "$SP_ROOT/opt/QZKPrlib/bin/zusmscmd" ] || cp "$B/sp/remote/service/zusmscmd" "$SP_ROOT/opt/QZKPrlib/bin/zusmscmd"
}

# settings_checksum FILE: the settings file's "Chksum=" line made again
# for what stands before it (after an edit of the file).
settings_checksum() {
  "$PY" - "$1" <<'PYEOF'
import sys
path = sys.argv[1]
text = open(path, "rb").read().decode()
body = text[:text.rfind("Chksum=")]
total = 0
for b in body.encode():
    total = (total + b) & 0xFFFFFF
open(path, "w").write(body + "Chksum=%08x\n" % total)
PYEOF
}

# settings_mail_port PORT: the installed settings send to that port (the
# settings file keeps its checksum).
settings_mail_port() {
  local f="$SP_ROOT/opt/QZKPrlib/etc/zidurar.dft"
  sed -i "s/^MailPort=.*/MailPort=$1/" "$f"
  settings_checksum "$f"
}
