#!/usr/bin/env bash
# demo: board controller plug-in: the BOBC RAM written, check-summed and corrupted; a node controller's ERAS raised, collected and released
set -euo pipefail
. scripts/demo.d/check.bash
V="$B/sim"
H="$B/sp/tools/hapcmd/hapinvoke"
P="$B/sp/hap/sbc/libzq_hap_SBC.so"
if [ ! -x "$H" ] || [ ! -f "$P" ]; then
  demo_skip "hapinvoke or the board controller plug-in not built"
fi
mkdir -p "$SP_ROOT/sp/lib" "$SP_ROOT/tmp"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_SBC.so"

run() {
  echo "\$ hapinvoke ${*}"
  "$H" "$@" >"$SP_ROOT/tmp/sbc.out" 2>&1 || true
  # The error record (detail word 0 is the error point) and the output
  # words that are not zero.
  awk '/\[error-info\]/ { e = 1 } /\[out\]/ { e = 0; o = 1 }
       e && (/\*error/ || /DTL\[000[04]/) { print }
       o && /DATA/ && !/: (00000000 ?)+$/ { print }
       /Command (completed|failed)/ { print }' "$SP_ROOT/tmp/sbc.out"
}
words() {   # n words of 0 with word k = v: words n k v
  local out="" i
  for ((i = 0; i < $1; i++)); do
    if [ "$i" -eq "$2" ]; then out+="$3"; else out+="0"; fi
    [ "$i" -lt $(($1 - 1)) ] && out+=","
  done
  echo "$out"
}

# The test image carries its check-sum header: the region 0x20100..0x210ff
# and its expected sum (the controller's sum + 0xaa) at 0x20010.
cp data/sp/etc/sbc/bobc_ram_test.img "$SP_ROOT/tmp/img.bin"
echo "-- the test image written to the BOBC RAM at 0x20000 and check-summed by the controller:"
run /BOBC#0 SBC_BOBC_SBCRAM -m WRITE -P 0x20000,0x1100 -d "$SP_ROOT/tmp/img.bin" 1100
run /BOBC#0 SBC_BOBC_SBCRAM -m CSUM -P 0
check_grep "the check sum of the written image holds" 'Command completed' "$SP_ROOT/tmp/sbc.out"
"$V/vchassis" sbc bobc show | tail -1
echo "-- vchassis corrupts one word of the region; the check sum fails (error point 31: sum + 0xaa,"
echo "   expected sum, start, length, offset of the sum in the detail words):"
"$V/vchassis" sbc bobc ram-corrupt 0x20200
run /BOBC#0 SBC_BOBC_SBCRAM -m CSUM -P 0
check_grep "the corrupted region fails its check sum at error point 31" 'HAP-ERR-DTL\[0000-0003\]: 0000001f ' "$SP_ROOT/tmp/sbc.out"

echo "-- a node controller's ERAS group 30 raised; ASG and ERAS read through the plug-in:"
"$V/vchassis" sbc node3 eras 30 0x00400000
run /NODE#3 SBC_NODE_ASG_READ -D 0 4
run /NODE#3 SBC_NODE_CTL_ERAS_READ -P 0xF0000000 -D 0 80
check_grep "ERAS group 30 is read with its bit" 'DATA\[0028-0031\]: 00000000 00000000 00400000' "$SP_ROOT/tmp/sbc.out"
echo "-- collection frozen, capture register held, read, released; ERAS reset:"
IN=$(words 33 31 0x00400000)
IN="0x40000000${IN#0}"
"$V/vchassis" set node3 0x100400 0x1111
run /NODE#3 SBC_NODE_CTL_RC_FREEZE -P "$IN"
echo "   freeze register, then capture register 0x100400 after a new capture (0x2222) tried to replace 0x1111:"
"$V/vchassis" get node3 0x10011C
"$V/vchassis" set node3 0x100400 0x2222 >/dev/null
"$V/vchassis" get node3 0x100400 | tee "$SP_ROOT/tmp/capture.txt"
check_grep "the frozen capture register keeps 0x1111" '^0x00001111$' "$SP_ROOT/tmp/capture.txt"
echo "-- the collection read into its record blocks (HK block: kind 3, the captured 0x1111 in word 4;"
echo "   SK block from word 2048: kind 7):"
run /NODE#3 SBC_NODE_CTL_RC_READ -P "$IN" -D 0 4000 | sed -n 1,6p
check_grep "the HK block holds the captured 0x1111" 'DATA\[0004-0007\]: 00001111 ' "$SP_ROOT/tmp/sbc.out"
run /NODE#3 SBC_NODE_CTL_RC_RELEASE -P "$IN"
"$V/vchassis" get node3 0x10011C
run /NODE#3 SBC_NODE_CTL_ERAS_RESET -P 0x40000000 -D "$(words 32 30 0x00400000)"
check_grep "the ERAS reset completes" 'Command completed' "$SP_ROOT/tmp/sbc.out"
"$V/vchassis" sbc node3 show | sed -n 1,4p | tee "$SP_ROOT/tmp/sbcshow.txt"
check_grep "ERAS group 30 is clear again" '^group 30 ERAS 0x00000000' "$SP_ROOT/tmp/sbcshow.txt"

if [ -x "$B/bench/sbc_bench" ]; then
  echo "-- an 8 MiB image through the BOBC RAM and a node register collection read with both history buffers:"
  scripts/testlaunch "$B/bench/sbc_bench" --benchmark_min_time=0.1 2>&1 | grep -E '^BM_' || true
fi
