#!/usr/bin/env bash
# demo: BoB environment: hapinvoke reads the fan speeds of the simulated chassis, a fan is stopped with vchassis, all chassis LEDs are switched on
set -euo pipefail
. scripts/demo.d/check.bash
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
P="$B/sp/hap/bob/libzq_hap_BOB.so"
if [ ! -x "$H" ] || [ ! -f "$P" ]; then
  demo_skip "hapinvoke or the BoB plug-in not built"
fi
mkdir -p "$SP_ROOT/sp/lib" "$SP_ROOT/tmp"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_BOB.so"

# Speeds in rpm of fan j of controller i in DATA word i + 4j, the error
# mask of the controllers in word 8.
fanspeed() {
  "$H" /BOBC#0 BOB_R_BOBC_FANC -m READ_FANSPEED -P 0xFF -D 0 0x24 >"$SP_ROOT/tmp/fanc.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/fanc.out" | grep -E 'DATA\[000[0-8]' ||
    grep -E 'Error code|Command failed' "$SP_ROOT/tmp/fanc.out" || true
}
echo "-- hapinvoke /BOBC#0 BOB_R_BOBC_FANC -m READ_FANSPEED (four controllers, two fans each):"
fanspeed
check_grep "every fan turns" 'DATA\[0004-0007\]: 0000272f 0000272f 0000272f 0000272f' "$SP_ROOT/tmp/fanc.out"
echo "-- vchassis: fan 1 of controller 0 stops; it reads 0 rpm (word 4):"
"$V/vchassis" env fanc 0 1 stop | sed -n 1,3p
fanspeed
check_grep "fan 1 of controller 0 reads 0 rpm" 'DATA\[0004-0007\]: 00000000 0000272f' "$SP_ROOT/tmp/fanc.out"
"$V/vchassis" env fanc 0 1 run >/dev/null 2>&1 || true
echo "-- hapinvoke /BOBC#0 BOB_R_BOBC_LED -m ALLON, then vchassis led:"
"$H" /BOBC#0 BOB_R_BOBC_LED -m ALLON >"$SP_ROOT/tmp/led.out" 2>&1 || grep -E 'Error code' "$SP_ROOT/tmp/led.out" || true
"$V/vchassis" led >"$SP_ROOT/tmp/led.txt"
sed -n 1,8p "$SP_ROOT/tmp/led.txt"
check_eq "the three chassis LEDs are on" "$(grep -c '^chassis LED [0-2] on' "$SP_ROOT/tmp/led.txt")" 3
