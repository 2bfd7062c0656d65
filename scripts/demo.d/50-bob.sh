#!/usr/bin/env bash
# demo: BoB plug-in: hapinvoke reads the PSU controller of the simulated chassis, a supply is pulled with vchassis
set -euo pipefail
. scripts/demo.d/check.bash
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
P="$B/sp/hap/bob/libzq_hap_BOB.so"
if [ ! -x "$H" ] || [ ! -f "$P" ]; then
  demo_skip "hapinvoke or the BoB plug-in not built"
fi
mkdir -p "$SP_ROOT/sp/lib"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_BOB.so"
mkdir -p "$SP_ROOT/tmp"

# The four status registers of the common group (DATA words 39-42:
# PresentSts, ACOKSts, PWOKSts, PSONSts; one byte per BOB group) and the
# group 0 registers of the supplies' PS-ON control.
psuc_read() {
  "$H" /BOBC#0 BOB_R_BOBC_PSUC -m READ -P 0x1C00,0,0,0xF -D 0 0xBC >"$SP_ROOT/tmp/psuc.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/psuc.out" |
    grep -E '\[out\]|DATA\[00(08|12|36|40)' || true
  grep -E 'Error code|Command failed' "$SP_ROOT/tmp/psuc.out" || true
  if grep -q 'HAP_ARG_UNIT_CEI' "$SP_ROOT/tmp/psuc.out"; then
    echo "(no PSU controller below /BOBC#0 in this tree)"
  fi
}
echo "-- the supplies as the simulated chassis holds them:"
"$V/vchassis" psu show | tail -1
echo "-- hapinvoke /BOBC#0 BOB_R_BOBC_PSUC -m READ (the PSU controller's register image):"
psuc_read
check_grep "every supply present" 'DATA\[0036-0039\]: 00000000 00000000 00000000 00777777' "$SP_ROOT/tmp/psuc.out"
echo "-- vchassis: pull the supply of slot 4, drop the AC of slot 7:"
"$V/vchassis" psu 4 pull
"$V/vchassis" psu 7 acoff
echo "-- hapinvoke again: PresentSts and ACOKSts (words 39 and 40) show the change:"
psuc_read
"$V/vchassis" psu show | tail -1
check_grep "slot 4 left PresentSts (word 39)" 'DATA\[0036-0039\]: 00000000 00000000 00000000 00777577' "$SP_ROOT/tmp/psuc.out"
check_grep "slots 4 and 7 left ACOKSts (word 40)" 'DATA\[0040-0043\]: 00757577 ' "$SP_ROOT/tmp/psuc.out"
# The supplies back as they were, for the steps after this one.
"$V/vchassis" psu 4 insert >/dev/null
"$V/vchassis" psu 7 acon >/dev/null

if [ -x "$B/bench/bob_bench" ]; then
  echo "-- BOB_R_BOBC_PSUC READ through the tools' engine path, calls per second (whole image, one register):"
  scripts/testlaunch "$B/bench/bob_bench" --benchmark_min_time=0.1 2>&1 | grep -E '^BM_' || true
fi
