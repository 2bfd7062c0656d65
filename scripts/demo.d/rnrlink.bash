# The router link check of the demo steps (sourced after cpuicc-plugin.bash):
# rnr_check runs CPUICC_E_RNR_LINK_CHECK on router 0 (ports 0-9) and shows
# its DATA and any error.
U="/ROUTER#0,/CMUC#0"
D="0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"
rnr_check() {
  "$H" "$U" CPUICC_E_RNR_LINK_CHECK -P 0x3ff,0 -D "$D" >"$SP_ROOT/tmp/rnr.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/rnr.out" | sed -n 1,8p
  grep -E 'Error code|0x0402|0x0102' "$SP_ROOT/tmp/rnr.out" || true
}

# The routers start cold: rnr_bringup brings router 0 up as its tables and
# the link-up job do (its record from the shipped generation data, as the
# start-up fills it; power-on, start, link-up of the ten ports) and checks
# the ten ports trained. It powers the router off first, so that whatever
# an earlier step of the same root left on it is gone.
rnr_ports_up() { [ "$("$V/vchassis" rnrpower 0 show | grep -c "^  port [0-9] up")" -eq "$1" ]; }
rnr_bringup() {
  echo "-- router 0 from cold, as its tables and the link-up job bring it up: record, power-on, start, link-up"
  if [ -x "$B/sp/dataload/gendatacheck" ]; then
    "$B/sp/dataload/gendatacheck" --load RNR 0x11 0x0100 /SYSTEM#0/ROUTER#0 >"$SP_ROOT/tmp/rnrup.out" 2>&1 || true
  fi
  local e
  for e in CPUICC_T_RNR_POFF CPUICC_T_RNR_PON CPUICC_T_RNR_START; do
    "$H" "$U" "$e" >"$SP_ROOT/tmp/rnrup.out" 2>&1 || grep -E 'Error code' "$SP_ROOT/tmp/rnrup.out" || true
  done
  "$H" "$U" CPUICC_T_RNR_LINK_UP -P 0x3ff,0x700ff >"$SP_ROOT/tmp/rnrup.out" 2>&1 ||
    grep -E 'Error code' "$SP_ROOT/tmp/rnrup.out" || true
  wait_until 30 "router 0's ten ports to train" rnr_ports_up 10 || true
  check "router 0 up, its ten ports trained" rnr_ports_up 10
}
