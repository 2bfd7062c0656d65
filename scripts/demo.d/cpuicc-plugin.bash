# Sourced by the interconnect plug-in's demo steps: hapinvoke ($H) and the
# plug-in ($P) linked into the root's plug-in folder, with the optical-module
# plug-in ($A) when it is built; the simulator's programs in $V. A step whose
# programs are not built ends here, successfully.
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
P="$B/sp/hap/cpuicc/libzq_hap_CPUICC.so"
A="$B/sp/hap/aoc/libzq_hap_AOC.so"
if [ ! -x "$H" ] || [ ! -f "$P" ]; then
  demo_skip "hapinvoke or the interconnect plug-in not built"
fi
mkdir -p "$SP_ROOT/sp/lib" "$SP_ROOT/tmp"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_CPUICC.so"
if [ -f "$A" ]; then
  ln -sf "$(realpath "$A")" "$SP_ROOT/sp/lib/libzq_hap_AOC.so"
fi
