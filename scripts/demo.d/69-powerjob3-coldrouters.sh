#!/usr/bin/env bash
# demo: the chassis' cold bring-up by its own jobs: CMU 1's routers cold as at AC-on, the chassis, CMU, optical-module and router power-on jobs (the router table powers and starts both routers), router 2's link-up job brings its ten links up, read back by the port-status reader; then the power-off jobs in reverse leave both routers cold again
set -euo pipefail
. scripts/demo.d/check.bash
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -e "$SP_ROOT/usr/local/lib/libsp_jobrun.so" ] ||
   [ ! -e "$SP_ROOT/sp/lib/libzq_hap_CPUICC.so" ] || [ ! -e "$SP_ROOT/sp/lib/libzq_hap_AOC.so" ]; then
  demo_skip "IPMIMain, the job library or the interconnect or optical-module plug-in not installed"
fi
cmu=1
router=$((2 * cmu))
inst=$((router + 1))
V="$B/sim"

. scripts/demo.d/ipmimain.bash
trap ipmimain_stop EXIT
ipmimain_start coldrouters

# ports R STATE: the ports of router R in that state, as the chassis holds them.
ports() { "$V/vchassis" rnrpower "$1" show | grep -c "^  port [0-9] $2\$" || true; }
# cold R: PLL and DLL in reset, RT-FR reset and clock off, every port down.
cold() {
  "$V/vchassis" rnrpower "$1" show | grep -q "pll reset dll reset setup [0-9]* rt-reset 0x00000000 rt-clock 0x00000000" &&
    [ "$(ports "$1" down)" -eq 10 ]
}
no_jobs() { [ -z "$("$B/base/jobqueue/spjob" list)" ]; }
# job NAME UNITS CODE [FLAGS WORD]: registered with spjob, awaited.
job() {
  local name="$1" id
  shift
  id=$("$B/base/jobqueue/spjob" regist /var/JobExecQ "$@" || true)
  wait_until 60 "the $name job" no_jobs || true
  check "the $name job (control $2) ran and ended" test -n "$id" -a -z "$("$B/base/jobqueue/spjob" list)"
}

echo "-- routers $router and $((router + 1)) as the chassis started them (AC-on): cold"
"$V/vchassis" rnrpower "$router" show | sed -n 1p
for r in $router $((router + 1)); do check "router $r is cold" cold "$r"; done
echo "-- the power-on jobs: chassis (every PSU), CMU $cmu, its optical modules, its routers"
job chassis $((1 << 40)) 0x81 1 1
job "CMU $cmu" $((1 << (32 + cmu))) 0x83
job "optical modules" $((1 << (32 + cmu))) 0x84
job routers $((1 << (32 + cmu))) 0x85
"$V/vchassis" rnrpower "$router" show | sed -n 1p
for r in $router $((router + 1)); do
  check "router $r powered on and started by its table (PLL/DLL released, RT-FR reset and clock up)" \
    grep -q "pll released dll released setup 6 rt-reset 0xa0000000 rt-clock 0x00a00000" \
    <("$V/vchassis" rnrpower "$r" show)
done
check_eq "no link is up before the link-up job" "$(ports "$router" up)" 0
echo "-- router $router's link-up job (control 0x86)"
job "link-up" $((1 << (16 + router))) 0x86
ten_up() { [ "$(ports "$1" up)" -eq 10 ]; }
wait_until 10 "router $router's ports to train" ten_up "$router" || true
check_eq "router $router's ten links are up" "$(ports "$router" up)" 10
on="$("$ctl" call checkDiscreteSensorStatus "$inst" 2 2 || true)"
check_eq "router $router's power sensor says powered on" "$on" "rc=1"
echo "-- the links read back by the port-status reader (the link check through the engine)"
r="$("$ctl" call zqpdklib_updateRiloPortStatus "$router" || true)"
echo "zqpdklib_updateRiloPortStatus($router): $r"
check_eq "the port status is read back" "$r" "rc=0"
echo "-- the power-off jobs in reverse: links, routers, CMU, chassis"
job "link-down" $((1 << (16 + router))) 0xC6
job "router power-off" $((1 << (32 + cmu))) 0xC5
job "CMU power-off" $((1 << (32 + cmu))) 0xC3
job "chassis power-off" $((1 << 40)) 0xC1 1 1
"$V/vchassis" rnrpower "$router" show | sed -n 1p
for r in $router $((router + 1)); do check "router $r is cold again" cold "$r"; done
