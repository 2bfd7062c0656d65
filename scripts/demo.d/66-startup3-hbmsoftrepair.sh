#!/usr/bin/env bash
# demo: HBM soft repair at power-on: on the started chassis (generation data loaded) a correctable HBM row error injected with vchassis is recorded by CPU_E_MAC_ERAS_READ in the CPU's HAP data and shows in the MAC's capture (CPU_M_STS_READ); with the soft-repair path selected for this root's CPUs, a power cycle of node 0's CPU (stop, PLL start, clock start, reset release) repairs the recorded row in the stack
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpu-plugin.bash
for p in cpuioc/libzq_hap_CPUIOC cpuicc/libzq_hap_CPUICC bob/libzq_hap_BOB; do
  if [ ! -f "$B/sp/hap/$p.so" ]; then
    demo_skip "plug-in $p not built"
  fi
  ln -sf "$(realpath "$B/sp/hap/$p.so")" "$SP_ROOT/sp/lib/$(basename "$p").so"
done
out="$SP_ROOT/tmp/hbmsoftrepair.out"
run() {   # the HAP's result and any error record
  if "$H" "$@" >"$out" 2>&1; then
    echo "   $2 ended normally"
  else
    echo "   $2 failed"
  fi
  grep -E 'Error code|HAP-ERR-DTL' "$out" | sed -n 1,4p || true
}
stack() { "$V/vchassis" cpu 0 mac 0 stack | grep -E '^ +ch[0-9]|repair:' | sed -n 1,20p | tee "$SP_ROOT/tmp/hbmstack.txt"; }
ended() { check "$1 ends normally" grep -q 'Command completed' "$out"; }

# The shipped generation data selects no soft-repair path (temp_parameter[0]
# bits 27-24 = 0): this root's CPUs get path 1 (through the stack's wrapper)
# in their generation block in the tree; the files stay as shipped, and the
# path is put back at the end.
echo "-- cpufru --repair-path 1: the soft-repair path of this root's CPUs (the data files unchanged):"
"$B/sp/hap/cpu/cpufru" --repair-path 1
trap '"$B/sp/hap/cpu/cpufru" --repair-path 0 >/dev/null || true' EXIT

# The stacks as the CPU's FRU data describes them (an earlier step changed
# their vendor).
for m in 0 1 2 3; do "$V/vchassis" cpu 0 mac "$m" stack vendor 1 0x21 >/dev/null; done

echo "-- vchassis: a correctable HBM row error on MAC 0, channel 2 (bank 5, row 0x155):"
"$V/vchassis" cpu 0 mac 0 inject 19 0x00505540 2
"$H" /NODE#0 CPU_E_MAC_ERAS_READ -P 0x80000000 -D 0 80 >"$out" 2>&1 || true
echo "-- hapinvoke /NODE#0 CPU_E_MAC_ERAS_READ -P 0x80000000: DATA[31] = MAC 0's reported status"
awk '/\[out\]/ { out = 1 } out' "$out" | grep -E 'DATA\[00(28|31)' || true
grep -E 'Error code|HAP-ERR-DTL' "$out" || true
check_grep "MAC 0 reports the correctable row error (bit 19)" 'DATA\[0028-0031\]: 00000000 00000000 00000000 00080000' "$out"
show_repair_slots "-- no HAP data stored" | tee "$SP_ROOT/tmp/hbmslots.txt"
check_grep "the row is recorded in the CPU's HAP data" 'entry +[0-9]+: 80000155 ' "$SP_ROOT/tmp/hbmslots.txt"
show_capture_record | tee "$SP_ROOT/tmp/hbmcapture.txt"
check_grep "the MAC's capture shows the recorded row" ' 80000155' "$SP_ROOT/tmp/hbmcapture.txt"
echo "-- the stack of MAC 0 before the power cycle: no row repaired"
stack

down() {
  for hap in CPU_T_PROC_PRE_STOP CPU_T_PROC_POS_STOP CPU_T_NODE_OFF CPU_T_CLK_STOP; do
    run /NODE#0 "$hap"
  done
  run /ROUTER#0,/NODE#0 CPU_R_PLL_STOP
}
echo "-- power cycle of node 0's CPU: down (pre-stop, post-stop, node off, clock stop, PLL stop), then up"
down
run /ROUTER#0,/NODE#0 CPU_R_PLL_START
ended CPU_R_PLL_START
run /NODE#0 CPU_T_CLK_START
ended CPU_T_CLK_START
echo "-- reset release: the memory controllers' steps apply the recorded repairs"
run /NODE#0 CPU_T_CLEAR_RST
ended CPU_T_CLEAR_RST
echo "-- the stack of MAC 0 after the power cycle: the recorded row repaired (soft) in the channels of its capture"
stack
check_eq "the row repaired in the four channels of its capture" "$(grep -cE 'repairs [1-9]' "$SP_ROOT/tmp/hbmstack.txt")" 4
echo "-- node 0's CPU down again, as the step found it"
down >/dev/null
