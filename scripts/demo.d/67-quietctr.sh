#!/usr/bin/env bash
# demo: hardware-log quiet counters cleared by hand with quietctrclear: a node's CPU-start clear, a router clear with its CMU, one port's link-up clear, and refused arguments
set -euo pipefail
Q="$B/sp/ras/hwerrlog/quietctrclear"
if [ ! -x "$Q" ]; then
  echo "quietctrclear not built"
  exit 0
fi
run() {
  echo "\$ quietctrclear $*"
  code=0
  "$Q" "$@" >"$SP_ROOT/tmp/quietctr.out" 2>&1 || code=$?
  sed -n 1,6p "$SP_ROOT/tmp/quietctr.out"
  echo
  echo "(exit status $code)"
}
mkdir -p "$SP_ROOT/tmp"
run 3 NODE
run 4 ROUTER
run 2 LINKUP 5
run 2 LINKUP
run 16 NODE
