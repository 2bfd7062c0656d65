#!/usr/bin/env bash
# demo: I/O controller plug-in: hapinvoke starts node 4's I/O controller PLLs and brings its PCIe side up (SerDes firmware, 16 lanes, PE cores, CFS summary), then a lane is made unready and the PHY check reports it
set -euo pipefail
. scripts/demo.d/check.bash
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
P="$B/sp/hap/cpuioc/libzq_hap_CPUIOC.so"
if [ ! -x "$H" ] || [ ! -f "$P" ]; then
  demo_skip "hapinvoke or the I/O controller plug-in not built"
fi
mkdir -p "$SP_ROOT/sp/lib" "$SP_ROOT/tmp"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_CPUIOC.so"

show() {   # the HAP's result and any error record
  if "$H" "$@" >"$SP_ROOT/tmp/ioc.out" 2>&1; then
    echo "   ended normally"
  fi
  grep -E 'Error code|HAP-ERR-DTL' "$SP_ROOT/tmp/ioc.out" | sed -n 1,4p || true
}
echo "-- hapinvoke /ROUTER#4,/NODE#4 CPUIOC_PLL_START (settings, PLL and DLL lock, core-memory pulse):"
show /ROUTER#4,/NODE#4 CPUIOC_PLL_START | tee "$SP_ROOT/tmp/ioc-run.txt"
check_grep "the PLL start ends normally" 'ended normally' "$SP_ROOT/tmp/ioc-run.txt"
"$V/vchassis" ioc 4 show | sed -n 1,2p
echo "-- hapinvoke /NODE#4 CPUIOC_INIT: SerDes firmware over JTAG, lane width, PE cores, CFS work-around:"
show /NODE#4 CPUIOC_INIT | tee "$SP_ROOT/tmp/ioc-run.txt"
check_grep "the initialisation ends normally" 'ended normally' "$SP_ROOT/tmp/ioc-run.txt"
echo "-- the lane width (CSR 0x30000710 bits 21-16) and the CFS summary (CSR 0x61000300):"
"$V/vchassis" ioc 4 csr 0x30000710 | tee "$SP_ROOT/tmp/ioc-csr.txt"
check_grep "16 lanes (width field 0x1f)" '= 0x00000000001f0000' "$SP_ROOT/tmp/ioc-csr.txt"
"$V/vchassis" ioc 4 csr 0x61000300
echo "-- vchassis: lane 8's PHY never gets ready; the initialisation's PHY check fails (0x00BFFF07),"
echo "   or, with debug word 40 bit 3 (lane shrink allowed), takes the 8 lanes that are ready:"
"$V/vchassis" ioc 4 unready 0x0100
show /NODE#4 CPUIOC_INIT
check_grep "the PHY check fails with 0x00BFFF07" 'HAP-ERR-DTL\[0000-0003\]: 00bfff07' "$SP_ROOT/tmp/ioc.out"
F="$B/sp/tools/debugflags/spdebugflags"
if [ -x "$F" ]; then
  echo "-- spdebugflags 40+0x8 allows the shrink; the initialisation then ends with 8 lanes:"
  "$F" 40+0x8
  show /NODE#4 CPUIOC_INIT
  "$V/vchassis" ioc 4 csr 0x30000710 | tee "$SP_ROOT/tmp/ioc-csr.txt"
  check_grep "with the shrink allowed the initialisation takes 8 lanes" '= 0x00000000000f0000' "$SP_ROOT/tmp/ioc-csr.txt"
  "$F" 40-0x8 >/dev/null
fi
"$V/vchassis" ioc 4 unready 0
