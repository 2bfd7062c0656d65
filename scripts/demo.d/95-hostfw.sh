#!/usr/bin/env bash
# demo: host firmware on a simulated node: the boot manager boots the disk image; an Ethernet boot fails over to the disk and then to the shell
set -euo pipefail
. scripts/demo.d/check.bash
T="$B/hostfw/hostfw-node"
[ -x "$T" ] || demo_skip "hostfw-node not built"

echo "-- the boot script names disk 2: the OS loader of NVMe namespace 2 starts with the kernel option"
out="$("$T" --disk 3 --disk 2)"
sed -n '/^-- console/,$p' <<<"$out"
check_text "the OS loader of namespace 2 took over the node" 'took over the node' "$out"
check_text "  with the kernel option" 'console=ttyAMA0' "$out"

echo
echo "-- Ethernet boot: the PXE server never answers (four tries, each a time-out), the disk's OS loader"
echo "   returns an error, the node runs the UEFI shell; each failure reached the service processor"
out="$("$T" --nic 0:timeout --disk 1:bad $'setenv boot-device ether\nsetenv kernel-option "console=ttyAMA0"\n')"
grep -E '^(PXE boot|ERROR|UEFI Error)' <<<"$out"
sed -n '/^-- console/,/^-- progress/p' <<<"$out" | grep -v '^-- progress'
sed -n '/^-- requests/,$p' <<<"$out"
check_text "the node ends in the UEFI shell" 'image UEFI shell took over the node' "$out"
check_text "the failures reached the service processor" '^error log ' "$out"

T="$B/hostfw/hostfw-tables"
[ -x "$T" ] || demo_skip "hostfw-tables not built"
echo
echo "-- ACPI and SMBIOS: the drivers describe node 5 to the OS; the test application's automatic run ('0')"
echo "   checks every field of every ACPI table"
d="$(mktemp -d)"
out="$("$T" "$B/hostfw/aml" "$d/smbios.bin" 0q)"
sed -n '1,/^> /p' <<<"$out"
grep -E '^(======= |\[0001:0000 )' <<<"$out" | sed -n '1,4p'
sed -n '/Test Result/,$p' <<<"$out"
check_text "the test application checks the ACPI tables" 'Test Result' "$out"
echo
echo "-- the SMBIOS records, decoded by dmidecode"
check "dmidecode reads the SMBIOS records" dmidecode --from-dump "$d/smbios.bin"
dmidecode --from-dump "$d/smbios.bin" | grep -E '^Handle|Vendor:|Socket Designation: CPU|Designation: (PCIECARD|SSD)|Reference Designation|UUID|Locator: HBM|^\s+Size: [0-9]' | sed -n '1,40p'
rm -rf "$d"
