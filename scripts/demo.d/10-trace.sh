#!/usr/bin/env bash
# demo: trace records written by a program, read back with sptrace-dump
set -euo pipefail
. scripts/demo.d/check.bash
mkdir -p "$SP_ROOT/tmp"
out="$SP_ROOT/tmp/trace.out"
"$B/base/sptrace/sptrace-demo"
echo "trace file: $SP_ROOT/var/log/sptrace/sptrace.bin"
"$B/base/sptrace/sptrace-dump" | tee "$out"
check_grep "the records sptrace-demo wrote are read back (its text and its power-log record)" \
  'id=0x00012001 text "abc"' "$out"
check_grep "the power-log record is there" 'module=158 id=0x54003010 .*ras_code=BFW_CFG_PSU_4' "$out"
echo "-- only the records of module 158 (power log):"
"$B/base/sptrace/sptrace-dump" -m 158 | tee "$out"
check_eq "exactly the two records of module 158" "$(grep -c 'module=158 ' "$out")/$(wc -l <"$out")" "2/2"
