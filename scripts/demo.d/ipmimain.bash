# The IPMI host process of a demo step (sourced). ipmimain_start NAME [POLLS]
# starts IPMIMain with its output in $out ($SP_ROOT/run/IPMIMain-NAME.out)
# and waits until it serves its control socket (at most POLLS x 0.1 s, 300
# by default; scripts/demo.d/check.bash sourced before); ipmimain_stop stops
# it through that socket, else by signal.
ctl="$B/base/ipmistack/ipmimain-ctl"
ipmimain_stop() {
  [ -n "${pid:-}" ] || return 0
  "$ctl" stop >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
ipmimain_start() {
  mkdir -p "$SP_ROOT/run" "$SP_ROOT/logs" "$SP_ROOT/tmp"
  out="$SP_ROOT/run/IPMIMain-$1.out"
  "$B/base/ipmistack/IPMIMain" > "$out" 2>&1 &
  pid=$!
  wait_until $(((${2:-300} + 9) / 10)) "IPMIMain to start" grep -q "IPMIMain: ready" "$out" || true
  check_grep "IPMIMain serves its control socket" "IPMIMain: ready" "$out"
}
