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
echo "-- a damaged copy (a value with text after the number, a file cut short) is refused with its line"
BAD="$SP_ROOT/tmp/gendata-damaged"
mkdir -p "$BAD/sp"
cp -r "$SP_ROOT/sp/gendata" "$BAD/sp/"
sed -i 's/^rni.1.erasm_rni = .*/rni.1.erasm_rni = 0xbfffffff junk/' "$BAD/sp/gendata/RNI/rni.gendata"
printf 'gen.num = 1\nbiou.0.genid = 0x01' > "$BAD/sp/gendata/BIOU/biou.gendata"
SP_ROOT="$BAD" "$T" | grep -E 'ERROR' || true
SP_ROOT="$BAD" "$T" RNI 0x11 0x0200 || echo "(exit code $?: the unit's record is left as it was)"
