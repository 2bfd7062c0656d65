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
