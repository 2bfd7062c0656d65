# Sourced by the CPU plug-in's demo steps: hapinvoke ($H) and the plug-in ($P)
# linked into the root's plug-in folder; the simulator's programs in $V. A
# step whose programs are not built ends here, successfully.
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
P="$B/sp/hap/cpu/libzq_hap_CPU.so"
if [ ! -x "$H" ] || [ ! -f "$P" ]; then
  demo_skip "hapinvoke or the CPU plug-in not built"
fi
mkdir -p "$SP_ROOT/sp/lib" "$SP_ROOT/tmp"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_CPU.so"

# The CPU#0 HAP data the memory-fault bookkeeping stored: the soft-repair
# slots of stack 0 in use; else $1 says why there is none.
show_repair_slots() {
  local rec
  rec=$(ls "$SP_ROOT"/var/nvrdisk/hapinfo/*CPU#0.bin 2>/dev/null | head -n 1 || true)
  if [ -z "$rec" ]; then
    echo "$1"
    return 0
  fi
  echo "-- the stored HAP data of the CPU ($(basename "$rec")): soft-repair slots of stack 0 in use"
  echo "   (channel, pseudo channel, entry: slot words; bit 31 used, bits 13-0 the row, bit 14 address bit 25)"
  od -A d -t x4 -v -w8 "$rec" | awk '$1 < 4096 && ($2 != "00000000" || $3 != "00000000") {
    o = $1; printf "   ch %d h %d entry %2d: %s %s\n", int(o / 512), int(o % 512 / 256), int(o % 256 / 8), $2, $3 }'
}

# The MAC's capture through the status read (function 0 of MAC 0, the full
# capture): its copy of the stack's repair record starts at DATA[600], the
# soft-repair slots of channel j at 600 + 128j, the upper word first. Only
# the lines of the copy that are not zero are shown.
show_capture_record() {
  local out="$SP_ROOT/tmp/cpucapture.out"
  echo "-- hapinvoke /NODE#0 CPU_M_STS_READ -P 0,0: MAC 0's capture; the repair-record copy (DATA[0600-1817]), lines not zero:"
  "$H" /NODE#0 CPU_M_STS_READ -P 0,0 -D 0 8400 >"$out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$out" | grep -E 'DATA\[' |
    awk -F'[][-]' '$2 + 0 >= 600 && $2 + 0 <= 1817' | grep -vE '(: 00000000 00000000 00000000 00000000)$' || true
  awk '/\[out\]/ { out = 1 } out' "$out" | grep -E 'DATA\[200[0-3]' || true
  grep -E 'Error code|0x0402|0x0102|HAP-ERR' "$out" || true
}
