#!/bin/sh
# Writes the service processor firmware version (first line of the version
# file, or the build's default) into /tmp/.bmcfw_version_temp under the root,
# for the trace dump of an error.
case "${1:-}" in
  --help) echo "Usage: sptrace_bmcfw_version_get.sh   (no arguments)"; sed -n '2,/^[^#]/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
  ?*) echo "sptrace_bmcfw_version_get.sh: unknown argument $1 (see sptrace_bmcfw_version_get.sh --help)" >&2; exit 2 ;;
esac
root="${SP_ROOT:-}"
version=$(sed -n 1p "$root/sp/etc/sp_version" 2>/dev/null)
[ -n "$version" ] || version="SPFW 01.00.00"
mkdir -p "$root/tmp"
umask 077
printf '%s\n' "$version" > "$root/tmp/.bmcfw_version_temp"
