# Sourced by the CPU plug-in's demo steps: hapinvoke ($H) and the plug-in ($P)
# linked into the root's plug-in folder; the simulator's programs in $V. A
# step whose programs are not built ends here, successfully.
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
P="$B/sp/hap/cpu/libzq_hap_CPU.so"
if [ ! -x "$H" ] || [ ! -f "$P" ]; then
  echo "hapinvoke or the CPU plug-in not built"
  exit 0
fi
mkdir -p "$SP_ROOT/sp/lib" "$SP_ROOT/tmp"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_CPU.so"
