#!/usr/bin/env bash
# demo: BoB power sequencing: the installed tables power a CMU and its two routers up and down on the simulated chassis, the rails are shown, then a rail stuck low gives its RAS-coded error
set -euo pipefail
. scripts/demo.d/check.bash
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
T="$B/sp/tools/hapcmd/haptableinvoke"
P="$B/sp/hap/bob/libzq_hap_BOB.so"
if [ ! -x "$H" ] || [ ! -x "$T" ] || [ ! -f "$P" ]; then
  demo_skip "hapinvoke, haptableinvoke or the BoB plug-in not built"
fi
mkdir -p "$SP_ROOT/sp/lib" "$SP_ROOT/tmp" "$SP_ROOT/sp/etc/tables"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_BOB.so"
cp data/sp/etc/tables/BOB_*.csv "$SP_ROOT/sp/etc/tables/"

run() {
  echo "\$ $*"
  "$@" >"$SP_ROOT/tmp/bobpower.out" 2>&1 || true
  grep -E 'Error code|Command failed|RAS|rasid' "$SP_ROOT/tmp/bobpower.out" | sed -n 1,6p || true
}
rails() {
  "$V/vchassis" power show >"$SP_ROOT/tmp/rails.out"
  grep -E '^(cmu0|router0|router1)\.' "$SP_ROOT/tmp/rails.out" | sed -n 1,24p
}
# rails_are on|off NAME...: every rail named is on with its level (or off
# and fallen) in the last "power show".
rails_are() {
  local want="$1" r
  shift
  for r in "$@"; do
    awk -v n="$r" -v w="$want" '$1 == n && $8 == w && (w == "on" ? $6 > 0 : $6 < 1) { f = 1 } END { exit !f }' \
      "$SP_ROOT/tmp/rails.out" || return 1
  done
}
ok_run() {   # the command ended normally: no error record, no "Command failed."
  grep -q 'Command completed' "$SP_ROOT/tmp/bobpower.out" && ! grep -Eq 'Error code|Command failed' "$SP_ROOT/tmp/bobpower.out"
}

echo "-- stand-by and power of the chassis board, then the tables of CMU 0 and its routers (a router's"
echo "   tables run on the router joined with its node: the node's board controller is reached through it):"
run "$H" /BOBC#0 BOB_R_BOBC_RESET -m STBYON
run "$H" /BOBC#0 BOB_R_BOBC_RESET -m PON
run "$T" /ROUTER#1,/NODE#1 BOB_RTR_PON
check "BOB_RTR_PON on router 1 ended normally" ok_run
run "$T" /ROUTER#0,/NODE#0 BOB_CMU_PON
check "BOB_CMU_PON on router 0 ended normally" ok_run
echo "-- the rails (vchassis power show):"
rails
check "the routers' power switches, their POLs and the CMU's rails are on" rails_are on \
  router0.psw router1.psw router0.pol0 router1.pol16 cmu0.pol21 cmu0.pol29 cmu0.vcc18 router1.vcc256
echo "-- BOB_R_CMUC_POL READ_VOUT of POL 21, 22 and 25 (DATA words 1, 2, 5, mV):"
"$H" /CMUC#0 BOB_R_CMUC_POL -m READ_VOUT -P 0x26 -D 0,0,0,0,0,0 >"$SP_ROOT/tmp/pol.out" 2>&1 || true
awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/pol.out" | grep -E 'DATA\[000[125]' | sed -n 1,3p || true
check "the POLs' output voltages are read" grep -q 'Command completed' "$SP_ROOT/tmp/pol.out"
echo "-- BOB_R_CMUC_ADC READ_VOUT (routers' 2.56 V, the CMU's 3.33 V and 1.8 V rails, mV):"
"$H" /CMUC#0 BOB_R_CMUC_ADC -m READ_VOUT -P 7,2 -D 0,0,0,0,0,0 >"$SP_ROOT/tmp/adc.out" 2>&1 || true
awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/adc.out" | grep -E 'DATA\[000[0125]' | sed -n 1,4p || true
check "the ADC's rail voltages are read" grep -q 'Command completed' "$SP_ROOT/tmp/adc.out"
echo "-- power down:"
run "$T" /ROUTER#0,/NODE#0 BOB_CMU_POFF
check "BOB_CMU_POFF on router 0 ended normally" ok_run
run "$T" /ROUTER#1,/NODE#1 BOB_RTR_POFF
check "BOB_RTR_POFF on router 1 ended normally" ok_run
rails
check "the routers' power switches and the CMU's POLs are off again" rails_are off \
  router0.psw router1.psw cmu0.pol21 cmu0.pol25
echo "-- the CMU in stand-by, then vchassis: POL 21 of CMU 0 stuck low; the CMU's power-on reports it after"
echo "   its retries, with the RAS code in the error record's first four words and the element number in the fifth:"
run "$H" /CMUC#0 BOB_R_CMUC_RESET -m STBYON
check "the CMU's stand-by ended normally" ok_run
"$V/vchassis" power rail cmu0.pol21 low
"$H" /CMUC#0 BOB_R_CMUC_RESET -m PON >"$SP_ROOT/tmp/stuck.out" 2>&1 || true
grep -E 'Error code|HAP-ERR-DTL\[000[04]' "$SP_ROOT/tmp/stuck.out" | sed -n 1,3p || true
# The RAS code: the text of detail words 0-3, each word's bytes lowest first.
ras=$(awk '/HAP-ERR-DTL\[0000-0003\]/ { for (i = 2; i <= 5; i++) printf "%s ", $i; exit }' "$SP_ROOT/tmp/stuck.out" |
  python3 -c 'import sys; print(b"".join(int(w, 16).to_bytes(4, "little") for w in sys.stdin.read().split()).rstrip(b"\0").decode(errors="replace"))')
echo "   RAS code: $ras"
check_eq "the CMU's power-on fails with the stuck rail's RAS code" "$ras" "BOB_POL0112-1"
check_grep "the element number is POL 21" 'HAP-ERR-DTL\[0004-0007\]: 00000015' "$SP_ROOT/tmp/stuck.out"
"$V/vchassis" power rail cmu0.pol21 ok
