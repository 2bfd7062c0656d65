#!/usr/bin/env bash
# demo: the hardware access API: HAPs of a test plug-in read and write board-controller registers and I2C devices of vchassisd; a device NAK injected with vchassis lands in the API error record
set -euo pipefail
. scripts/demo.d/check.bash
T="$B/sp/tools/hapcmd"
V="$B/sim"
P="$B/sp/hapapi/tests/plugins/libzq_hap_TAPI.so"
[ -x "$T/hapinvoke" ] && [ -f "$P" ] || demo_skip "hapinvoke or the API test plug-in not built"
conf="$SP_ROOT/sp/etc/sppath.conf"
cp "$conf" "$SP_ROOT/sp/etc/sppath.conf.saved"
finish() {
  mv "$SP_ROOT/sp/etc/sppath.conf.saved" "$conf"
}
trap finish EXIT

# An engine configuration of its own for this step: the API test plug-in.
mkdir -p "$SP_ROOT/sp/lib"
ln -sf "$(realpath "$P")" "$SP_ROOT/sp/lib/libzq_hap_TAPI.so"
cat > "$SP_ROOT/sp/etc/hce_hapapi.conf" <<CONF
hapmodule.number=1
hapmodule.file.0=sp/lib/libzq_hap_TAPI.so
haptable.number=0
hapmodule.exec.exclusion.control=off
CONF
echo "path.hce.conf=/sp/etc/hce_hapapi.conf" > "$conf"

mkdir -p "$SP_ROOT/tmp"
R="$SP_ROOT/tmp/hapapi-run.out"
run() {   # the command and what it printed (also in $R)
  echo
  echo "\$ $*"
  "$@" >"$R" 2>&1 || echo "(exit code $?)" >>"$R"
  cat "$R"
}

echo "-- CMU controller 2: write a register, OR and AND into it, read it back"
run "$T/hapinvoke" /CMUC#2 TAPI_REG -P 1,1000 -D 12345678
run "$T/hapinvoke" /CMUC#2 TAPI_REG -P 2,1000 -D 00000f00
run "$T/hapinvoke" /CMUC#2 TAPI_REG -P 3,1000 -D ff00ff00
run "$T/hapinvoke" /CMUC#2 TAPI_REG -P 0,1000 -D 0
check_grep "the register reads back (0x12345678 | 0x0f00) & 0xff00ff00 = 0x12005f00" 'DATA\[0000-0000\]: 12005f00' "$R"
echo
echo "-- the CPU service port behind node controller 3 (bus 0, address 0x16): bytes set with vchassis, read by a HAP"
run "$V/vchassis" dev 3 0 0x16 poke 0x10 0x61 0x62 0x63 0x64
run "$T/hapinvoke" /NODE#3 TAPI_I2C -P 0,10,4,0 -D 0
check_grep "the HAP reads the bytes vchassis set" 'DATA\[0000-0000\]: 64636261' "$R"
echo
echo "-- the same read queued in an I2C block (DATA[8] = 1: the buffer was filled only when the block ended)"
run "$T/hapinvoke" /NODE#3 TAPI_I2C -P 0,10,4,1 -D 0,0,0,0,0,0,0,0,0
check_grep "the block read fills the buffer at the block's end" 'DATA\[0008-0008\]: 00000001' "$R"
echo
echo "-- the device does not acknowledge its next access: the error names the CPU and keeps the I2C history"
run "$V/vchassis" dev 3 0 0x16 nak -1 1
run "$T/hapinvoke" /NODE#3 TAPI_I2C -P 0,10,4,0 -D 0
check_grep "the NAK is a hardware access error of the CPU" 'Error code : 0x04040000 \(HAPI_HW_ACCESS_UE\)' "$R"
check_grep "the error names the CPU behind the node controller" 'Error Unit +: /CMU#1/CPU#0' "$R"
check_grep "the I2C history is kept" 'i2chistorydump_ch0x03_0.dat' "$R"
