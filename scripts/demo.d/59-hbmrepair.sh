#!/usr/bin/env bash
# demo: HBM spare rows: vchassis spends spare rows of node 0's stacks and hapinvoke shows them with CPU_M_GET_REPAIR_INFO
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpu-plugin.bash
"$B/sp/hap/cpu/cpufru" >/dev/null
# The fast wrapper path waits as the CPU's generation data says (1 to 8192
# ms a step): this root has no start-up, so node 0's CPU gets its data here
# as start-up would give it.
[ -x "$B/sp/dataload/gendatacheck" ] || demo_skip "gendatacheck not built"
"$B/sp/dataload/gendatacheck" --load CPU 0x11 0x0100 /SYSTEM#0/NODE#0 >/dev/null
out="$SP_ROOT/tmp/hbmrepair.out"

# The table (256 words, 0x400 bytes): word 64m + 8l + ch for MAC m, row l (0: spare row 0, 2: spare
# row 1) and HBM channel ch; bit 16s + bank for SID s. Only the words that
# are not zero are shown.
info() {
  "$H" /NODE#0 CPU_M_GET_REPAIR_INFO -P 0xf,0,0 -D 0 400 >"$out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$out" | grep -E 'DATA\[' | grep -vE '(: 00000000 00000000 00000000 00000000)$' || true
  grep -E 'Error code|0x0402|0x0102|HAP-ERR' "$out" || true
}
for m in 0 1 2 3; do "$V/vchassis" cpu 0 mac "$m" stack vendor 6 0x11 >/dev/null; done
echo "-- no spare row spent yet: the table is all zero"
info
check "the repair information is read" grep -q 'Command completed' "$out"
echo "-- vchassis: MAC 1, HBM channel 3, SID 1, bank 5 has no spare row left; MAC 0 channel 2 SID 0 bank 1 one"
"$V/vchassis" cpu 0 mac 1 spare 3 0 1 5 0
"$V/vchassis" cpu 0 mac 0 spare 2 0 0 1 1
info
check "the repair information is read" grep -q 'Command completed' "$out"
check "the spent spare rows show in the table" nonzero_data "$out"
echo "-- vchassis: the stack of MAC 1 after it:"
"$V/vchassis" cpu 0 mac 1 stack | sed -n 1,8p
