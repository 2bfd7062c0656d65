#!/bin/sh
# Checks the batched HAP entry objects of one target: a file in a batch sits
# in a namespace of its own, so a function it defines outside an unnamed
# namespace and without C linkage gets that namespace in its symbol, and a
# caller elsewhere (a header's declaration) would never reach it. Such a
# file must keep its local names in an unnamed namespace, or be named as a
# subroutine file (SUB_, LOC_, LOCAL_), which is compiled on its own.
#   check-entry-symbols.sh NM OBJECT...
nm=$1
shift
rc=0
for o in "$@"; do
  case "$o" in
    */entries_*.o) ;;
    *) continue ;;
  esac
  bad=$("$nm" -g --defined-only "$o" | awk '$2 ~ /^[TDBR]$/ && $3 ~ /^_ZN[0-9]+sp_entry_/ { print $3 }')
  if [ -n "$bad" ]; then
    echo "error: $o: global names inside an entry file's namespace (keep them in an unnamed namespace, or give them C linkage):" >&2
    echo "$bad" | sed 's/^/  /' >&2
    rc=1
  fi
done
exit $rc
