# Sourced by the mail demo steps: the loopback SMTP server of the mail tests
# (sp/remote/mail/tests/smtp_server.py), in real time.
PY=/usr/bin/python3
export SP_TIME_SCALE=1

# Exits the step with a note when the server cannot run here.
smtp_require() {
  if ! "$PY" -c 'import aiosmtpd' 2>/dev/null; then
    echo "skipped: python3-aiosmtpd is not installed (scripts/setup installs it)"
    exit 0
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
  for _ in $(seq 100); do
    grep -q '^PORT ' "$out" 2>/dev/null && break
    sleep 0.1
  done
  PORT=$(sed -n 's/^PORT //p' "$out")
}
