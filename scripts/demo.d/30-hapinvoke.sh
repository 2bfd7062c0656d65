#!/usr/bin/env bash
# demo: hapinvoke and haptableinvoke: HAPs run from the shell on units of the simulated chassis, with dumps, error reports and /dvt files
set -euo pipefail
T="$B/sp/tools/hapcmd"
V="$B/sim"
[ -x "$T/hapinvoke" ] || { echo "hapinvoke not built"; exit 0; }

# Install the built plug-ins where the engine configuration names them.
mkdir -p "$SP_ROOT/sp/lib"
for p in "$B"/sp/hap/*/libzq_hap_*.so "$B"/sp/hce/tests/plugins/libzq_hap_TST.so; do
  [ -f "$p" ] && ln -sf "$(realpath "$p")" "$SP_ROOT/sp/lib/"
done
echo "-- plug-ins installed under the root:"
ls "$SP_ROOT/sp/lib"

run() {
  echo
  echo "\$ $*"
  "$@" 2>&1 || echo "(exit code $?)"
}

if [ -e "$SP_ROOT/sp/lib/libzq_hap_TST.so" ]; then
  run "$T/hapinvoke" /NODE#1,/NODE#0 TST_OK -m READ -P 0x5,6 -D 1,2,3,4
  mkdir -p "$SP_ROOT/tmp"
  printf '\x07\x00\x00\x00' > "$SP_ROOT/tmp/para.bin"
  echo
  echo "-- PARA from a binary file, DATA into a new file of 0x10 bytes. The file does not exist yet:"
  echo "   hapinvoke says it cannot open it (' *error:Cannot open file ...'), starts from zeros and"
  echo "   writes the HAP's output into it at the end; the run completes."
  run "$T/hapinvoke" /BOBC#0 TST_OK -p "$SP_ROOT/tmp/para.bin" -d "$SP_ROOT/tmp/data.bin" 10
  echo "-- the DATA file written back:"
  od -A d -t x4 "$SP_ROOT/tmp/data.bin"
  echo
  echo "-- a HAP that fails on purpose: the exception report, the error record and its /dvt file"
  run "$T/hapinvoke" /BOBC#0 TST_FAIL
  echo "-- diagnostic files:"
  ls -l "$SP_ROOT/dvt"
fi
if [ -e "$SP_ROOT/sp/lib/libzq_hap_BOB.so" ]; then
  echo "-- the BoB plug-in: the PSU controller registers of BOB 0 read through the board controller."
  echo "   PARA[0]=0x300 selects two registers of BOB group 0 (0x08 check enable, 0x0C); both hold 0"
  echo "   while the supplies are off, so DATA words 8 and 9 read back as zeros: the read worked"
  echo "   (a failed read ends in 'Command failed.'; scripts/demo.d/50-bob.sh reads the status registers)"
  run "$T/hapinvoke" /BOBC#0 BOB_R_BOBC_PSUC -m READ -P 0x300,0,0,0 -D 0 bc
fi
echo "-- a bad command line: the usage text"
run "$T/hapinvoke" NODE#0 TST_OK
run "$T/haptableinvoke" /NODE#0
