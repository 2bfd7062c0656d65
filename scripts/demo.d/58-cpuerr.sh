#!/usr/bin/env bash
# demo: CPU error registers: vchassis raises a core error and a chip error on node 2's CPU, hapinvoke finds them level by level with CPU_E_ERAS_READ and CPU_E_ERPAS_READ, freezes the core capture and reads the core's capture group with CPU_E_RC_READ, releases it, clears the errors with CPU_E_ERAS_RESET, and the model shows them gone
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpu-plugin.bash
"$B/sp/hap/cpu/cpufru" >/dev/null

run() {   # the HAP's DATA words 0 to 2 and any error record
  "$H" /NODE#2 "$@" >"$SP_ROOT/tmp/err.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/err.out" | grep -E 'DATA\[0000' | sed -n 1,1p || true
  grep -E 'Error code|HAP-ERR-DTL' "$SP_ROOT/tmp/err.out" | sed -n 1,2p || true
}
echo "-- vchassis: core 20 gets AS bits 31 and 25, its SFST capture state (AS bit 22); the chip AS bit 11:"
"$V/vchassis" cpu 2 err core 20 0x82400000
"$V/vchassis" cpu 2 err chip 0x800
"$V/vchassis" cpu 2 err show | grep -E 'CORE#|chip'
echo "-- hapinvoke /NODE#2 CPU_E_ERPAS_READ: levels 0 and 2 pending (5):"
run CPU_E_ERPAS_READ -D 0
check_grep "levels 0 and 2 pending" 'DATA\[0000-0000\]: 00000005' "$SP_ROOT/tmp/err.out"
echo "-- hapinvoke /NODE#2 CPU_E_ERAS_READ -P 7: the level words (core bits nibble-swapped, bit 11 as bit 23):"
run CPU_E_ERAS_READ -P 7 -D 0,0,0
check_grep "the level words" 'DATA\[0000-0002\]: 84200000 00000000 00800000' "$SP_ROOT/tmp/err.out"
# The core capture: frozen for the error-selection word of group 5 (the
# cores' ERST and DPST records), read into slot 0 (header 4096, 18, 256, 2;
# core 20 = CMG 1, position 7: its AS word at DATA[27], its record at
# DATA[288]), then released.
echo "-- hapinvoke /NODE#2 CPU_E_RC_FREEZE -P 1,0x08000000; CPU_E_RC_READ: the header, core 20's AS word and record:"
ctl() {   # a capture control HAP: only its error record, if any
  "$H" /NODE#2 "$@" >"$SP_ROOT/tmp/err.out" 2>&1 || true
  grep -E 'Error code|HAP-ERR-DTL' "$SP_ROOT/tmp/err.out" | sed -n 1,2p || true
}
ctl CPU_E_RC_FREEZE -P 1,0x08000000
"$H" /NODE#2 CPU_E_RC_READ -P 1,0x08000000 -D 0 2000 >"$SP_ROOT/tmp/err.out" 2>&1 || true
awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/err.out" | grep -E 'DATA\[0(000|024|288)-' || true
grep -E 'Error code|HAP-ERR-DTL' "$SP_ROOT/tmp/err.out" | sed -n 1,2p || true
check_grep "the capture holds core 20's AS word" 'DATA\[0024-0027\]: 00000000 00000000 00000000 82400000' "$SP_ROOT/tmp/err.out"
ctl CPU_E_RC_RELEASE -P 1,0x08000000
echo "-- hapinvoke /NODE#2 CPU_E_ERAS_RESET -P 5 with those words: the status and the SFST state cleared:"
run CPU_E_ERAS_RESET -P 5 -D 0x84200000,0,0x00800000
"$V/vchassis" cpu 2 err show | grep -E 'CORE#|chip' | tee "$SP_ROOT/tmp/err-show.txt"
check_grep "the chip error is gone" '^chip AS 0x00000000' "$SP_ROOT/tmp/err-show.txt"
check_grep "core 20 keeps only bit 31, its SFST state cleared" 'CORE#20 AS 0x80000000 .*SFST 0x00000000' "$SP_ROOT/tmp/err-show.txt"
echo "-- what stays: core bit 31 is no bit a reset word names:"
run CPU_E_ERAS_READ -P 7 -D 0,0,0
check_grep "the level word shows only bit 31" 'DATA\[0000-0002\]: 80000000 00000000 00000000' "$SP_ROOT/tmp/err.out"
