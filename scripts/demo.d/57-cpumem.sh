#!/usr/bin/env bash
# demo: CPU memory side: hapinvoke reads the HBM identification of every channel of node 0's stacks through the PHY's wrapper master; vchassis changes a stack's vendor and part, and a wrapper step that never ends gives the error record; a correctable HBM row error injected with vchassis is read with CPU_E_MAC_ERAS_READ (this root has no start-up: without the generation data's rescue settings it is reported as bit 22, not recorded; the started chassis's step records and repairs it), and the memory self-test gives one result word per MAC
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpu-plugin.bash
"$B/sp/hap/cpu/cpufru" >/dev/null

# PARA: MACs 0-3, wrapper access, stack wrapper 1, all channels, instruction
# 0x0E (82 bits from the length table), end action 1 after channel 7.
ident() {   # HAP, the DATA lines to show
  "$H" /NODE#0 "$1" -m READ -P 0xf,1,1,0xf,0xe,0,1,0,0 -D 0 2000 >"$SP_ROOT/tmp/cpumem.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/cpumem.out" | grep -E "$2" || true
  grep -E 'Error code|0x0402|0x0102|HAP-ERR' "$SP_ROOT/tmp/cpumem.out" || true
}
echo "-- hapinvoke /NODE#0 CPU_M_HBM_PHY_REG_RW -m READ: identification words 0-2 of channel 0 of MACs 0-3"
echo "   (DATA[32k + 4c + m]; bits 0-6 part, 18-51 serial, 52-67 date code, 72-75 vendor):"
ident CPU_M_HBM_PHY_REG_RW 'DATA\[00(00|32|64)-'
check_grep "the identification of channel 0 of the four MACs is read" 'DATA\[0000-0003\]: 00040021 00080021 000c0021 00100021' "$SP_ROOT/tmp/cpumem.out"
echo "-- vchassis: the stack of MAC 2 reports vendor 2, part 0x35 (words 0 and 2 of channel 0):"
"$V/vchassis" cpu 0 mac 2 stack vendor 2 0x35
ident CPU_M_HBM_PHY_REG_RW 'DATA\[00(00|64)-'
check_grep "MAC 2 reads part 0x35 and vendor 2" 'DATA\[0000-0003\]: 00040021 00080021 000c0035 ' "$SP_ROOT/tmp/cpumem.out"
check_grep "  (vendor in word 2)" 'DATA\[0064-0067\]: 00002102 00002102 00002202 ' "$SP_ROOT/tmp/cpumem.out"
echo "-- vchassis: MAC 1's wrapper steps are never acknowledged; the polling HAP runs out (0x4020005, WIR write step 0):"
"$V/vchassis" cpu 0 mac 1 wrapper busy
ident CPU_M_HBM_PHY_REG_RW 'DATA\[0000-'
check_grep "the wrapper that never acknowledges gives 0x4020005" 'Error code : 0x04020005' "$SP_ROOT/tmp/cpumem.out"
"$V/vchassis" cpu 0 mac 1 wrapper ok
"$V/vchassis" cpu 0 mac show

# A correctable row error (status bit 19) of MAC 0's channel 2, with its
# capture address (bank 5, row 0x55). The status read records the row in the
# soft-repair table of the stack (the four channels of capture 0) as the
# rescue settings of the generation data allow (page limit 2, 8 soft-repair
# slots, 1 failing bit per half, as data/sp/gendata gives them), and the
# next power-on applies it.
echo "-- vchassis: a correctable HBM row error on MAC 0, channel 2:"
"$V/vchassis" cpu 0 mac 0 inject 19 0x00501540 2
"$V/vchassis" cpu 0 mac 0 errors
"$H" /NODE#0 CPU_E_MAC_ERAS_READ -P 0x80000000 -D 0 80 >"$SP_ROOT/tmp/cpumem.out" 2>&1 || true
echo "-- hapinvoke /NODE#0 CPU_E_MAC_ERAS_READ -P 0x80000000: DATA[31] = MAC 0's reported status"
awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/cpumem.out" | grep -E 'DATA\[00(28|31)' || true
check_grep "MAC 0's status is reported in DATA[31] (bit 22)" 'DATA\[0028-0031\]: 00000000 00000000 00000000 00400000' "$SP_ROOT/tmp/cpumem.out"
grep -E 'Error code|0x0402|0x0102|HAP-ERR' "$SP_ROOT/tmp/cpumem.out" || true
"$V/vchassis" cpu 0 mac 0 errors
show_repair_slots "-- no HAP data stored: the CPU's record holds no rescue settings in this tree (the generation
   data's 0x01220000 reaches it with the loader at start-up), so the row error is reported as bit 22"

show_capture_record

# The memory self-test through the PHY firmware: one result word per MAC
# (DATA[m]); vchassis makes MAC 1's result word fail.
echo "-- vchassis: MAC 1's BIST ends with result word 0x00f1; hapinvoke /NODE#0 CPU_M_MBIST -P 0xf (DATA[0-3]):"
"$V/vchassis" cpu 0 mac 1 bist 0xf1
"$H" /NODE#0 CPU_M_MBIST -P 0xf -D 0xaaaaaaaa,0xaaaaaaaa,0xaaaaaaaa,0xaaaaaaaa 16 >"$SP_ROOT/tmp/cpumem.out" 2>&1 || true
awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/cpumem.out" | grep -E 'DATA\[0000' || true
grep -E 'Error code|0x0402|0x0102|HAP-ERR' "$SP_ROOT/tmp/cpumem.out" || true
"$V/vchassis" cpu 0 mac 1 bist 0
check_grep "one result word per MAC: MAC 1's 0xf1" 'DATA\[0000-0003\]: 00000000 000000f1 00000000 00000000' "$SP_ROOT/tmp/cpumem.out"
