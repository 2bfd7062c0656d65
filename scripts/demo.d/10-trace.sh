#!/usr/bin/env bash
# demo: trace records written by a program, read back with sptrace-dump
set -euo pipefail
"$B/base/sptrace/sptrace-demo"
echo "trace file: $SP_ROOT/var/log/sptrace/sptrace.bin"
"$B/base/sptrace/sptrace-dump"
echo "-- only the records of module 158 (power log):"
"$B/base/sptrace/sptrace-dump" -m 158
