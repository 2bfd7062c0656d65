#!/usr/bin/env bash
# demo: interconnect controller plug-in: hapinvoke reads and writes a CSR and a SerDes register of node 0, dumps the service port, and a SerDes core-memory reset
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/cpuicc-plugin.bash

show() {   # the lines of hapinvoke's output from its DATA on, and any error
  "$H" "$@" >"$SP_ROOT/tmp/icc.out" 2>&1 || true
  awk '/\[out\]/ { out = 1 } out' "$SP_ROOT/tmp/icc.out" | sed -n 1,12p
  grep -E 'Error code|0x0402|0x0102' "$SP_ROOT/tmp/icc.out" || true
}
echo "-- hapinvoke /NODE#0 CPUICC_COM_REG_RW -m READ -P 0,0,0x4A000030 (a crossbar status CSR, side 0):"
show /NODE#0 CPUICC_COM_REG_RW -m READ -P 0,0,0x4A000030 -D 0,0,0,0
echo "-- write a network-interface CSR through the mailbox, then read it back:"
show /NODE#0 CPUICC_COM_REG_RW -m WRITE -P 0,0,0x48000040 -D 0x01234567,0x89abcdef,0,0
"$V/vchassis" icc 0 csr 0x48000040 | tee "$SP_ROOT/tmp/icc-csr.txt"
check_grep "the CSR holds the written words" '= 0x0123456789abcdef' "$SP_ROOT/tmp/icc-csr.txt"
echo "-- an SBus register of the interconnect ring (side 1: receiver 0x21, data address 0x30):"
show /NODE#0 CPUICC_COM_REG_RW -m WRITE -P 1,0x21,0x30 -D 0xcafe0001,0
show /NODE#0 CPUICC_COM_REG_RW -m READ -P 1,0x21,0x30 -D 0,0
check_grep "the SBus register reads back" 'DATA\[0000-0001\]: cafe0001' "$SP_ROOT/tmp/icc.out"
echo "-- the service-port dump of node 0 (140 words):"
show /NODE#0 CPUICC_COM_I2C_RW -m DUMP -D 0 230
echo "-- a core-memory reset: bits 31 and 28 of register 0x81 pulsed, every SerDes reset:"
show /NODE#0 CPUICC_COM_CORE_MEM_RST
check_grep "the core-memory reset completes" 'Command completed' "$SP_ROOT/tmp/icc.out"
"$V/vchassis" icc 0 show | sed -n 1,3p
echo "-- vchassis: every SBus command fails; the register read reports the SBus status error (0x4020005):"
"$V/vchassis" icc 0 sbusfail 1
show /NODE#0 CPUICC_COM_REG_RW -m READ -P 1,0x21,0x30 -D 0,0
check_grep "the read reports the SBus status error" 'Error code : 0x04020005' "$SP_ROOT/tmp/icc.out"
"$V/vchassis" icc 0 sbusfail 0 >/dev/null
