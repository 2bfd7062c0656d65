#!/usr/bin/env bash
# demo: host firmware on a simulated node: the boot manager boots the disk image; an Ethernet boot fails over to the disk and then to the shell
set -euo pipefail
T="$B/hostfw/hostfw-node"
[ -x "$T" ] || { echo "hostfw-node not built"; exit 0; }

echo "-- the boot script names disk 2: the OS loader of NVMe namespace 2 starts with the kernel option"
out="$("$T" --disk 3 --disk 2)"
sed -n '/^-- console/,$p' <<<"$out"

echo
echo "-- Ethernet boot: the PXE server never answers (four tries, each a time-out), the disk's OS loader"
echo "   returns an error, the node runs the UEFI shell; each failure reached the service processor"
out="$("$T" --nic 0:timeout --disk 1:bad $'setenv boot-device ether\nsetenv kernel-option "console=ttyAMA0"\n')"
grep -E '^(PXE boot|ERROR|UEFI Error)' <<<"$out"
sed -n '/^-- console/,/^-- progress/p' <<<"$out" | grep -v '^-- progress'
sed -n '/^-- requests/,$p' <<<"$out"

T="$B/hostfw/hostfw-tables"
[ -x "$T" ] || { echo "hostfw-tables not built"; exit 0; }
echo
echo "-- ACPI and SMBIOS: the drivers describe node 5 to the OS; the test application's automatic run ('0')"
echo "   checks every field of every ACPI table"
d="$(mktemp -d)"
out="$("$T" "$B/hostfw/aml" "$d/smbios.bin" 0q)"
sed -n '1,/^> /p' <<<"$out"
grep -E '^(======= |\[0001:0000 )' <<<"$out" | sed -n '1,4p'
sed -n '/Test Result/,$p' <<<"$out"
echo
echo "-- the SMBIOS records, decoded by dmidecode"
dmidecode --from-dump "$d/smbios.bin" | grep -E '^Handle|Vendor:|Socket Designation: CPU|Designation: (PCIECARD|SSD)|Reference Designation|UUID|Locator: HBM|^\s+Size: [0-9]' | sed -n '1,40p'
rm -rf "$d"
