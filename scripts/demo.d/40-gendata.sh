#!/usr/bin/env bash
# demo: generation data: check the installed files, fill records, refuse a damaged file
set -euo pipefail
T="$B/sp/dataload/gendatacheck"
[ -x "$T" ] || { echo "gendatacheck not built"; exit 0; }
mkdir -p "$SP_ROOT/tmp"

echo "-- the installed generation data files, their entries and generations"
"$T"

echo
echo "-- what an optical module of type 0, generation 0x0101 receives (the password stays masked)"
"$T" AOC 0 0x0101

echo
echo "-- a CPU of type 0x11, generation 0x0250 takes the greatest generation not above it (0x0200); first lines"
"$T" CPU 0x11 0x0250 > "$SP_ROOT/tmp/gendata-cpu.txt"
head -6 "$SP_ROOT/tmp/gendata-cpu.txt"

echo
echo "-- a copy with odd lines (text after a number, a line without '=', a last line without its end of"
echo "   line, an over-long capture length) is read line by line: each value converts by its leading digits"
ODD="$SP_ROOT/tmp/gendata-odd"
mkdir -p "$ODD/sp"
cp -r "$SP_ROOT/sp/gendata" "$ODD/sp/"
sed -i 's/^rni.1.erasm_rni = .*/rni.1.erasm_rni = 0xbfffffff junk/' "$ODD/sp/gendata/RNI/rni.gendata"
printf 'gen.num = 1\nnot a key value line\nbiou.0.genid = 0x01' > "$ODD/sp/gendata/BIOU/biou.gendata"
sed -i 's/^cpu.0.rc_len.0 = .*/cpu.0.rc_len.0 = 0xffff/' "$ODD/sp/gendata/CPU/cpu.gendata"
SP_ROOT="$ODD" "$T" RNI 0x11 0x0200 | grep erasm_rni
SP_ROOT="$ODD" "$T" BIOU 0 0x0001 | sed -n 1,1p
SP_ROOT="$ODD" "$T" CPU 0x11 0x0100 | grep 'rc_len\[0\]' || true
