#!/usr/bin/env bash
# demo: BoB power sequencing: the installed tables power a CMU and its two routers up and down on the simulated chassis, the rails are shown, then a rail stuck low gives its RAS-coded error
set -euo pipefail
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
T="$B/sp/tools/hapcmd/haptableinvoke"
P="$B/sp/hap/bob/libzq_hap_BOB.so"
if [ ! -x "$H" ] || [ ! -x "$T" ] || [ ! -f "$P" ]; then
  echo "hapinvoke, haptableinvoke or the BoB plug-in not built"
  exit 0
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
  "$V/vchassis" power show | grep -E '^(cmu0|router0|router1)\.' | sed -n 1,24p
}

echo "-- stand-by and power of the chassis board, then the tables of CMU 0 and its routers:"
run "$H" /BOBC#0 BOB_R_BOBC_RESET -m STBYON
run "$H" /BOBC#0 BOB_R_BOBC_RESET -m PON
run "$T" /ROUTER#1 BOB_RTR_PON
run "$T" /ROUTER#0 BOB_CMU_PON
echo "-- the rails (vchassis power show):"
rails
echo "-- BOB_R_CMUC_POL READ_VOUT of POL 21, 22 and 25 (DATA words 1, 2, 5, mV):"
"$H" /CMUC#0 BOB_R_CMUC_POL -m READ_VOUT -P 0x26 -D 0,0,0,0,0,0 >"$SP_ROOT/tmp/pol.out" 2>&1 || true
awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/pol.out" | grep -E 'DATA\[000[125]' | sed -n 1,3p || true
echo "-- BOB_R_CMUC_ADC READ_VOUT (routers' 2.56 V, the CMU's 3.33 V and 1.8 V rails, mV):"
"$H" /CMUC#0 BOB_R_CMUC_ADC -m READ_VOUT -P 7,2 -D 0,0,0,0,0,0 >"$SP_ROOT/tmp/adc.out" 2>&1 || true
awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/adc.out" | grep -E 'DATA\[000[0125]' | sed -n 1,4p || true
echo "-- power down:"
run "$T" /ROUTER#0 BOB_CMU_POFF
run "$T" /ROUTER#1 BOB_RTR_POFF
rails
echo "-- vchassis: POL 21 of CMU 0 stuck low; the CMU's power-on reports it after its retries:"
"$V/vchassis" power rail cmu0.pol21 low
run "$H" /CMUC#0 BOB_R_CMUC_RESET -m STBYON
"$H" /CMUC#0 BOB_R_CMUC_RESET -m PON >"$SP_ROOT/tmp/stuck.out" 2>&1 || true
grep -E 'BOB_POL0112|Error code' "$SP_ROOT/tmp/stuck.out" | sed -n 1,4p || true
"$V/vchassis" power rail cmu0.pol21 ok
