#!/bin/sh
# Writes the service processor firmware version (first line of the version
# file, or the build's default) into /tmp/.bmcfw_version_temp under the root,
# for the trace dump of an error.
root="${SP_ROOT:-}"
version=$(sed -n 1p "$root/sp/etc/sp_version" 2>/dev/null)
[ -n "$version" ] || version="SPFW 01.00.00"
mkdir -p "$root/tmp"
umask 077
printf '%s\n' "$version" > "$root/tmp/.bmcfw_version_temp"
