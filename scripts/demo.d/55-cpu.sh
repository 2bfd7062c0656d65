#!/usr/bin/env bash
# demo: CPU plug-in: hapinvoke dumps a simulated CPU's registers, a bank bit is stuck with vchassis and the dump's bank check reports it
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpu-plugin.bash
echo "-- cpufru: every CPU gets its FRU internal-use area, the node's units are marked installed:"
"$B/sp/hap/cpu/cpufru"

dump() {   # group (hex), DATA bytes (hex), the DATA lines to show
  "$H" /NODE#0 CPU_D_DUMP -P "$1" -D 0 "$2" >"$SP_ROOT/tmp/cpu.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/cpu.out" | grep -E "\[out\]|$3" || true
  grep -E 'Error code|0x0402|0x0102' "$SP_ROOT/tmp/cpu.out" || true
}
echo "-- the CPU service port of node 0 as the simulated chassis holds it:"
"$V/vchassis" cpu 0 show
echo "-- hapinvoke /NODE#0 CPU_D_DUMP -P 0x1000000 (the version word):"
dump 1000000 4 'DATA\[0000'
check_grep "the version word is read" 'DATA\[0000-0000\]: 00100101' "$SP_ROOT/tmp/cpu.out"
echo "-- vchassis: core 5 unavailable; the whole-core dump (-P 0x1000) skips its block:"
"$V/vchassis" cpu 0 core 5 off
dump 1000 30c0 'DATA\[0(240|300|360)-'
echo "-- OPSR of CMG 0 (-P 0x12, decimal 18): registers 14 to 31 are read from both banks and compared:"
dump 12 9c 'DATA\[00(12|16)-'
check "both banks agree" grep -q 'Command completed' "$SP_ROOT/tmp/cpu.out"
echo "-- vchassis: stick bit 0 of OPSR register 14 in bank 1 of CMG 0; the dump's bank check reports it:"
"$V/vchassis" cpu 0 stick 0x0B400000 0x60 0x1
dump 12 9c 'DATA\[0012-'
check_grep "the bank check reports the stuck bit" 'Error code : 0x04020006 \(HAP_HW_UNEXP_DATA_UE\)' "$SP_ROOT/tmp/cpu.out"
"$V/vchassis" cpu 0 stick 0x0B400000 0x60 0 >/dev/null 2>&1 || true
