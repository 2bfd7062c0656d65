#!/usr/bin/env bash
# demo: CPU sequences: hapinvoke takes node 1's CPU from PLL start through reset release to running and back to PLLs stopped, vchassis shows each state (the memory controllers' PLLs and clocks too; a MAC PLL that never locks); then an unclean fuse load and its error record
set -euo pipefail
. scripts/demo.d/check.bash
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
if [ ! -x "$H" ]; then
  demo_skip "hapinvoke not built"
fi
mkdir -p "$SP_ROOT/sp/lib" "$SP_ROOT/tmp"
for p in cpu/libzq_hap_CPU cpuioc/libzq_hap_CPUIOC cpuicc/libzq_hap_CPUICC bob/libzq_hap_BOB; do
  if [ ! -f "$B/sp/hap/$p.so" ]; then
    demo_skip "plug-in $p not built"
  fi
  ln -sf "$(realpath "$B/sp/hap/$p.so")" "$SP_ROOT/sp/lib/$(basename "$p").so"
done
"$B/sp/hap/cpu/cpufru" >/dev/null

run() {   # the HAP's result and any error record
  if "$H" "$@" >"$SP_ROOT/tmp/seq.out" 2>&1; then
    echo "   ended normally"
  else
    echo "   failed"
  fi
  grep -E 'Error code|HAP-ERR-DTL' "$SP_ROOT/tmp/seq.out" | sed -n 1,4p || true
}
state() { { "$V/vchassis" cpu 1 show | sed -n 1,3p; "$V/vchassis" cpu 1 signals; } | tee "$SP_ROOT/tmp/seq-state.txt"; }
memstate() { "$V/vchassis" cpu 1 mac show | grep -E '^MAC#|PLL' | sed -n 1,8p | tee "$SP_ROOT/tmp/seq-mac.txt"; }
ok() { check "$1" grep -q 'Command completed' "$SP_ROOT/tmp/seq.out"; }

echo "-- before: the CPU of node 1 as the chassis holds it:"
state
echo "-- hapinvoke /ROUTER#1,/NODE#1 CPU_R_PLL_START (version word, PLLs, fuse load, global configuration):"
run /ROUTER#1,/NODE#1 CPU_R_PLL_START
ok "the PLL start ends normally"
state
check_grep "PLLs locked, fuse load done" '^PLLs locked .* fuse load done' "$SP_ROOT/tmp/seq-state.txt"
for hap in CPU_T_CLK_START CPU_T_CLEAR_RST CPU_T_PROC_START; do
  echo "-- hapinvoke /NODE#1 $hap:"
  run /NODE#1 "$hap"
  ok "$hap ends normally"
done
state
check_grep "the processor runs" 'clocks on  processor running' "$SP_ROOT/tmp/seq-state.txt"
echo "-- the memory side after reset release: MAC PLLs locked, GT and FR clocks on:"
memstate
check_eq "the four MAC PLLs are locked" "$(grep -c 'PLL locked' "$SP_ROOT/tmp/seq-mac.txt")" 4
echo "-- and down: pre-stop, post-stop, node off, clock stop, PLL stop:"
for hap in CPU_T_PROC_PRE_STOP CPU_T_PROC_POS_STOP CPU_T_NODE_OFF CPU_T_CLK_STOP; do
  run /NODE#1 "$hap"
done
run /ROUTER#1,/NODE#1 CPU_R_PLL_STOP
ok "the PLL stop ends normally"
state
check_grep "PLLs stopped again" '^PLLs stopped' "$SP_ROOT/tmp/seq-state.txt"
echo "-- the memory side stopped: clocks off, PLL control words cleared:"
memstate
check_eq "no MAC PLL locked" "$(grep -c 'PLL locked' "$SP_ROOT/tmp/seq-mac.txt")" 0
echo "-- vchassis: MAC 2's PLL never locks; PLL start fails after 16 lock reads with {1, 0x10000000, 0, word 1}:"
"$V/vchassis" cpu 1 mac 2 pll nolock
run /ROUTER#1,/NODE#1 CPU_R_PLL_START
check_grep "PLL start fails with {1, 0x10000000, ...}" 'HAP-ERR-DTL\[0000-0003\]: 00000001 10000000 ' "$SP_ROOT/tmp/seq.out"
"$V/vchassis" cpu 1 mac 2 pll lock >/dev/null
echo "-- vchassis: the fuse load ends unclean (0xC3C3); PLL start fails with {0, 3, status, rounds, 2}:"
"$V/vchassis" cpu 1 fuse unclean
run /ROUTER#1,/NODE#1 CPU_R_PLL_START
"$V/vchassis" cpu 1 fuse clean >/dev/null
check_grep "PLL start fails with {0, 3, ...} after the unclean fuse load" 'HAP-ERR-DTL\[0000-0003\]: 00000000 00000003 ' "$SP_ROOT/tmp/seq.out"
