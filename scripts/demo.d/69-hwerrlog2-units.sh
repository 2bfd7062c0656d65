#!/usr/bin/env bash
# demo: three units' errors raised with vchassis (a node's memory controller, a CMU controller, the fan controller), each registered under its own RAS code with its SEL record on the unit's BMC instance, and the reported ones trapped to a manager on loopback
set -euo pipefail
. scripts/demo.d/check.bash
if [ ! -x "$B/base/ipmistack/IPMIMain" ] || [ ! -e "$SP_ROOT/usr/local/lib/libsp_hwerrlog.so" ]; then
  demo_skip "IPMIMain or the hardware error analysis library not built"
fi
V="$B/sim"

. scripts/demo.d/trap-manager.bash
trap_manager_start
saved="$(cat "$SP_ROOT/sp/etc/snmp_service.conf" 2>/dev/null || true)"
printf 'service=on\ncommunity=public\ndestination=127.0.0.1:%s\n' "$(cat "$SP_ROOT/run/trap-port")" \
  > "$SP_ROOT/sp/etc/snmp_service.conf"
. scripts/demo.d/ipmimain.bash
cleanup() {
  ipmimain_stop
  kill "$mgr" 2>/dev/null || true
  printf '%s\n' "$saved" > "$SP_ROOT/sp/etc/snmp_service.conf"
}
trap cleanup EXIT
ipmimain_start units 600

# The SEL of a BMC instance (17: the chassis) as ipmitool shows it.
sel() {
  if [ "$1" = 17 ]; then
    IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy" ipmitool -I dummy sel list 2>&1
  else
    IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy.$1" ipmitool -I dummy sel list 2>&1
  fi
}
sel_count() { sel "$1" | grep -c ' | ' || true; }
more_sel() { [ "$(sel_count "$1")" -gt "$2" ]; }
# The error code (4 bytes at offset 36 of an error record) in one of the
# instance's error folders.
has_code() {
  local d
  for d in "$SP_ROOT/logs/Node$(($1 - 1))"/ID*; do
    [ "$(od -An -tx1 -j36 -N4 "$d/error" 2>/dev/null | tr -d ' ')" = "$2" ] && return 0
  done
  return 1
}
trapped() { grep -q "$1" "$traps" 2>/dev/null; }

# unit | vchassis | BMC instance | RAS code | its error code bytes | trap text ("" none)
while IFS='|' read -r unit raise inst ras code text; do
  echo
  echo "-- $unit: vchassis $raise"
  before=$(sel_count "$inst")
  # shellcheck disable=SC2086
  "$V/vchassis" $raise
  wait_until 60 "the error of $unit" has_code "$inst" "$code" || true
  check "$unit: registered as $ras" has_code "$inst" "$code"
  wait_until 30 "its SEL record" more_sel "$inst" "$before" || true
  echo "   SEL of instance $inst (last line):"
  sel "$inst" | tail -n 1 | tee "$SP_ROOT/tmp/units-sel.txt"
  check "$unit: its SEL record on instance $inst" more_sel "$inst" "$before"
  if [ -n "$text" ]; then
    wait_until 30 "its trap" trapped "$text" || true
    echo "   trap received: $(grep "$text" "$traps" 2>/dev/null | tail -n 1 || echo '(none)')"
    check "$unit: the manager received the trap \"$text\"" trapped "$text"
  else
    echo "   (the catalogue does not report $ras: no trap)"
  fi
done <<'ROWS'
memory controller of node 7|sbc node7 eras 31 0x40000000|8|BFW_MEM_UE|30030100|Uncorrectable memory error
CMU controller 3|sbc cmuc3 eras 30 0x40000000|7|BFW_HL_CMUC_CE|40020300|
fan controller|envintr fanc 0|17|BOB_POW0146|50011700|Fan controller failure
ROWS
