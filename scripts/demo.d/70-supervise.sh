#!/usr/bin/env bash
# demo: PSU supervision: a supply pulled and another's AC lost with vchassis, the PSU redundancy check through the IPMI host process, its SEL record, the SNMP trap a manager on loopback receives, and the chassis redundancy sensor
set -euo pipefail
ctl="$B/base/ipmistack/ipmimain-ctl"
V="$B/sim"
if [ ! -f "$B/lib/libsp_supervise.so" ] || [ ! -x "$ctl" ]; then
  echo "the supervision library or ipmimain-ctl not built"
  exit 0
fi
mkdir -p "$SP_ROOT/run" "$SP_ROOT/logs"
export IPMI_DUMMY_SOCK="$SP_ROOT/tmp/.ipmi_dummy"

# A manager on a loopback port: writes the text varbind of each trap, one a
# line, until it has heard nothing for a minute.
traps="$SP_ROOT/run/traps.txt"
rm -f "$traps" "$SP_ROOT/run/trap-port"
python3 - "$SP_ROOT/run/trap-port" "$traps" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(60)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
# The text is the message's last octet string (tag 0x04).
def tlv(b, i):
    tag, n = b[i], b[i + 1]; i += 2
    if n & 0x80:
        k = n & 0x7F; n = int.from_bytes(b[i:i + k], "big"); i += k
    return tag, b[i:i + n], i + n
def strings(b):
    i, out = 0, []
    while i < len(b):
        tag, v, i = tlv(b, i)
        if tag & 0x20:
            out += strings(v)
        elif tag == 0x04:
            out.append(v)
    return out
with open(sys.argv[2], "a") as out:
    while True:
        try:
            data = s.recv(65536)
        except socket.timeout:
            break
        out.write(strings(data)[-1].decode(errors="replace") + "\n")
        out.flush()
PY
mgr=$!
for _ in $(seq 100); do [ -s "$SP_ROOT/run/trap-port" ] && break; sleep 0.1; done
saved="$(cat "$SP_ROOT/sp/etc/snmp_service.conf" 2>/dev/null || true)"
printf 'service=on\ncommunity=public\ndestination=127.0.0.1:%s\n' "$(cat "$SP_ROOT/run/trap-port")" \
  > "$SP_ROOT/sp/etc/snmp_service.conf"

"$B/base/ipmistack/IPMIMain" > "$SP_ROOT/run/IPMIMain-supervise.out" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" "$mgr" 2>/dev/null || true
  printf '%s\n' "$saved" > "$SP_ROOT/sp/etc/snmp_service.conf"
  "$V/vchassis" psu 1 insert >/dev/null 2>&1 || true
  "$V/vchassis" psu 2 acon >/dev/null 2>&1 || true
}
trap cleanup EXIT
for _ in $(seq 300); do
  grep -q "IPMIMain: ready" "$SP_ROOT/run/IPMIMain-supervise.out" 2>/dev/null && break
  sleep 0.1
done
# The chassis has three PSU slots, all watched by this BoB (the IORC's record).
echo "-- PSU redundancy check with every supply in (rc: 0 redundant, 1 lost, 2 shortage):"
"$ctl" call zqpdklib_check_psu_redundancy 3 || true
echo "-- vchassis psu 1 pull; the check:"
"$V/vchassis" psu 1 pull
lost="$("$ctl" call zqpdklib_check_psu_redundancy 2 || true)"
echo "$lost"
echo "-- vchassis psu 2 acoff as well; the check:"
"$V/vchassis" psu 2 acoff
short="$("$ctl" call zqpdklib_check_psu_redundancy 2 || true)"
echo "$short"
echo "-- chassis SEL (last two lines: the loss, then the shortage):"
ipmitool -I dummy sel list 2>&1 | tail -n 2
echo "-- the trap texts the manager on loopback received for PSU errors:"
for _ in $(seq 100); do [ "$(grep -c PSU "$traps" 2>/dev/null)" -ge 2 ] && break; sleep 0.1; done
grep PSU "$traps" 2>/dev/null | sed -n 1,3p || echo "(no trap)"
echo "-- chassis PSU redundancy sensor 0x81, Get Sensor Reading (third byte: 02 redundant, 04 lost, 08 shortage):"
ipmitool -I dummy raw 0x04 0x2d 0x81 2>&1 | sed -n 1,2p
echo "-- both supplies back; the check in mode 3 registers the recovery:"
"$V/vchassis" psu 1 insert
"$V/vchassis" psu 2 acon
"$ctl" call zqpdklib_check_psu_redundancy 3 || true
ipmitool -I dummy sel list 2>&1 | tail -n 1
ipmitool -I dummy raw 0x04 0x2d 0x81 2>&1 | sed -n 1,2p
"$ctl" stop >/dev/null || true
wait "$pid" || true
if [ "$lost" != "rc=1" ] || [ "$short" != "rc=2" ]; then
  echo "the check did not see the loss and the shortage ($lost, $short)"
  exit 1
fi
