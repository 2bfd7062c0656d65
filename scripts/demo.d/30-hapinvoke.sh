#!/usr/bin/env bash
# demo: hapinvoke and haptableinvoke: HAPs run from the shell on units of the simulated chassis, with dumps, error reports and /dvt files
set -euo pipefail
. scripts/demo.d/check.bash
T="$B/sp/tools/hapcmd"
V="$B/sim"
[ -x "$T/hapinvoke" ] || demo_skip "hapinvoke not built"

# Install the built plug-ins where the engine configuration names them.
mkdir -p "$SP_ROOT/sp/lib"
for p in "$B"/sp/hap/*/libzq_hap_*.so "$B"/sp/hce/tests/plugins/libzq_hap_TST.so; do
  [ -f "$p" ] && ln -sf "$(realpath "$p")" "$SP_ROOT/sp/lib/"
done
echo "-- plug-ins installed under the root:"
ls "$SP_ROOT/sp/lib"

mkdir -p "$SP_ROOT/tmp"
R="$SP_ROOT/tmp/hapinvoke-run.out"
run() {   # the command and what it printed (also in $R)
  echo
  echo "\$ $*"
  "$@" >"$R" 2>&1 || echo "(exit code $?)" >>"$R"
  cat "$R"
}

if [ -e "$SP_ROOT/sp/lib/libzq_hap_TST.so" ]; then
  run "$T/hapinvoke" /NODE#1,/NODE#0 TST_OK -m READ -P 0x5,6 -D 1,2,3,4
  check_grep "TST_OK runs on both nodes and completes" '^Command completed' "$R"
  check_grep "its output words come back" 'DATA\[0000-0003\]: 0000600d 00000005 00000002 00000100' "$R"
  mkdir -p "$SP_ROOT/tmp"
  printf '\x07\x00\x00\x00' > "$SP_ROOT/tmp/para.bin"
  echo
  echo "-- PARA from a binary file, DATA into a new file of 0x10 bytes. The file does not exist yet:"
  echo "   hapinvoke says it cannot open it (' *error:Cannot open file ...'), starts from zeros and"
  echo "   writes the HAP's output into it at the end; the run completes."
  run "$T/hapinvoke" /BOBC#0 TST_OK -p "$SP_ROOT/tmp/para.bin" -d "$SP_ROOT/tmp/data.bin" 10
  echo "-- the DATA file written back:"
  od -A d -t x4 "$SP_ROOT/tmp/data.bin" | tee "$SP_ROOT/tmp/data.od"
  check_grep "the DATA file holds the HAP's output" '^0000000 0000600d 00000007' "$SP_ROOT/tmp/data.od"
  echo
  echo "-- a HAP that fails on purpose: the exception report, the error record and its /dvt file"
  run "$T/hapinvoke" /BOBC#0 TST_FAIL
  check_grep "the failure is reported with its error code" 'Error code : 0x04020006 \(HAP_HW_UNEXP_DATA_UE\)' "$R"
  check_grep "and ends in Command failed" '^Command failed' "$R"
  echo "-- diagnostic files:"
  ls -l "$SP_ROOT/dvt"
  check "the error record's /dvt file is written" test -s "$SP_ROOT/dvt/detail_ch0x18_0.dat"
fi
if [ -e "$SP_ROOT/sp/lib/libzq_hap_BOB.so" ]; then
  echo "-- the BoB plug-in: the PSU controller registers of BOB 0 read through the board controller."
  echo "   PARA[0]=0x300 selects two registers of BOB group 0 (0x08 check enable, 0x0C); both hold 0"
  echo "   while the supplies are off, so DATA words 8 and 9 read back as zeros: the read worked"
  echo "   (a failed read ends in 'Command failed.'; scripts/demo.d/50-bob.sh reads the status registers)"
  run "$T/hapinvoke" /BOBC#0 BOB_R_BOBC_PSUC -m READ -P 0x300,0,0,0 -D 0 bc
  check_grep "the PSU controller read completes" '^Command completed' "$R"
fi
echo "-- a bad command line: the usage text"
run "$T/hapinvoke" NODE#0 TST_OK
check_grep "a unit without its leading / is a Unit Error with the usage" '^Usage: hapinvoke unit hap' "$R"
run "$T/haptableinvoke" /NODE#0
check_grep "a table name missing gives the usage" '^Usage: haptableinvoke unit table' "$R"
echo "-- a table that is not installed: the report says so"
run "$T/haptableinvoke" /NODE#0 NO_SUCH_TABLE
check_grep "the report names the table as not installed" 'No HAP table "NO_SUCH_TABLE" is installed' "$R"
