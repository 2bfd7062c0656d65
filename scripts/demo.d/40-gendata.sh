#!/usr/bin/env bash
# demo: generation data: check the installed files, fill records, refuse a damaged file
set -euo pipefail
. scripts/demo.d/check.bash
T="$B/sp/dataload/gendatacheck"
[ -x "$T" ] || demo_skip "gendatacheck not built"
mkdir -p "$SP_ROOT/tmp"

echo "-- the installed generation data files, their entries and generations"
"$T" | tee "$SP_ROOT/tmp/gendata.txt"
check_eq "all eight kinds of files are read" "$(grep -cE '^(CMU|CPU|IOC|RNR|RNI|AOC|BIOU|GIOU) +/sp/gendata/' "$SP_ROOT/tmp/gendata.txt")" 8

echo
echo "-- what an optical module of type 0, generation 0x0101 receives (the password stays masked)"
"$T" AOC 0 0x0101 | tee "$SP_ROOT/tmp/gendata-aoc.txt"
check_grep "the password stays masked" '^password = \*+$' "$SP_ROOT/tmp/gendata-aoc.txt"

echo
echo "-- a CPU of type 0x11, generation 0x0250 takes the greatest generation not above it (0x0200); first lines"
"$T" CPU 0x11 0x0250 > "$SP_ROOT/tmp/gendata-cpu.txt"
head -6 "$SP_ROOT/tmp/gendata-cpu.txt"
check_grep "the record comes from generation 0x0200 (its first OPSR word)" '^opsr\[0\] = 0x0001005a' "$SP_ROOT/tmp/gendata-cpu.txt"

echo
echo "-- a copy with odd lines (text after a number, a line without '=', a last line without its end of"
echo "   line, an over-long capture length) is read line by line: each value converts by its leading digits"
ODD="$SP_ROOT/tmp/gendata-odd"
mkdir -p "$ODD/sp"
cp -r "$SP_ROOT/sp/gendata" "$ODD/sp/"
sed -i 's/^rni.1.erasm_rni = .*/rni.1.erasm_rni = 0xbfffffff junk/' "$ODD/sp/gendata/RNI/rni.gendata"
printf 'gen.num = 1\nnot a key value line\nbiou.0.genid = 0x01' > "$ODD/sp/gendata/BIOU/biou.gendata"
sed -i 's/^cpu.0.rc_len.0 = .*/cpu.0.rc_len.0 = 0xffff/' "$ODD/sp/gendata/CPU/cpu.gendata"
SP_ROOT="$ODD" "$T" RNI 0x11 0x0200 | grep erasm_rni | tee "$SP_ROOT/tmp/odd.txt"
SP_ROOT="$ODD" "$T" BIOU 0 0x0001 | sed -n 1,1p | tee -a "$SP_ROOT/tmp/odd.txt"
SP_ROOT="$ODD" "$T" CPU 0x11 0x0100 | grep 'rc_len\[0\]' | tee -a "$SP_ROOT/tmp/odd.txt" || true
check_grep "text after a number is left out" '^erasm_rni = 0xbfffffff$' "$SP_ROOT/tmp/odd.txt"
check_grep "an over-long capture length is cut to what a capture section holds" '^rc_len\[0\] = 0xff80$' "$SP_ROOT/tmp/odd.txt"
