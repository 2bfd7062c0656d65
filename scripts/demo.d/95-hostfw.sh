#!/usr/bin/env bash
# demo: host firmware libraries on a simulated node: boot script, trace ring, error log notice
set -euo pipefail
T="$B/hostfw/hostfw-node"
[ -x "$T" ] || { echo "hostfw-node not built"; exit 0; }

echo "-- the service processor's boot script is read, progress is traced, a boot failure is reported"
"$T" | sed -n '/^-- boot parameters/,$p;/^UEFI Error detected/,/^error_level/p'

echo
echo "-- a damaged script: an over-long device number is refused, a carriage return spoils a kind"
"$T" $'setenv boot-device disk 3\nsetenv boot-device ether 99999999999999999999999\nsetenv boot-device ram\r\n' \
  | grep -E 'out of range|^-- boot parameters'
