# Sourced by the gateway demo steps: the status peer and the API daemon
# stand-in started (extra environment for the stand-in as arguments, e.g.
# ZUG_STANDIN_CANNED=1), stopped when the step ends with whatever else
# STOP_PIDS names; returns once the daemon answers. Sets R (zug_request).
gateway_start() {
  mkdir -p "$SP_ROOT/var/opt/zumra/log"
  "$B/base/zugpeers/ZUG_DevStatus" &
  status=$!
  env "$@" "$B/tests/remote/ZUG_APIDaemon" &
  daemon=$!
  trap 'kill $daemon $status ${STOP_PIDS:-} 2>/dev/null || true; wait $daemon $status ${STOP_PIDS:-} 2>/dev/null || true' EXIT
  R="$B/sp/remote/gateway/zug_request"
  for _ in $(seq 100); do
    "$R" 39 >/dev/null 2>&1 && break
    sleep 0.1
  done
}
