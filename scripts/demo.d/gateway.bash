# Sourced by the gateway demo steps: the status peer and the API daemon
# started (ZUG_STANDIN_CANNED=1 as argument: its canned stand-in), stopped when the step ends with whatever else
# STOP_PIDS names; returns once the daemon answers. Sets R (zug_request).
gateway_start() {
  mkdir -p "$SP_ROOT/var/opt/zumra/log"
  "$B/base/zugpeers/ZUG_DevStatus" &
  status=$!
  prog="$B/sp/remote/daemons/ZUG_APIDaemon"
  case " $* " in *" ZUG_STANDIN_CANNED=1 "*) prog="$B/tests/remote/ZUG_APIDaemonStandin" ;; esac
  env "$@" "$prog" &
  daemon=$!
  trap 'kill $daemon $status ${STOP_PIDS:-} 2>/dev/null || true; wait $daemon $status ${STOP_PIDS:-} 2>/dev/null || true' EXIT
  R="$B/sp/remote/gateway/zug_request"
  wait_until 10 "the API daemon to answer" "$R" 39 || true
}
