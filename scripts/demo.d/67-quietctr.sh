#!/usr/bin/env bash
# demo: hardware-log quiet counters cleared by hand with quietctrclear: a node's CPU-start clear, a router clear with its CMU, one port's link-up clear, and refused arguments
set -euo pipefail
. scripts/demo.d/check.bash
Q="$B/sp/ras/hwerrlog/quietctrclear"
if [ ! -x "$Q" ]; then
  demo_skip "quietctrclear not built"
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
Q_OUT="$SP_ROOT/tmp/quietctr.out"
run 3 NODE
check_grep "node 3's counters cleared" '^Success clear /NODE#3\|/CMU#1' "$Q_OUT"
check_eq "  with exit status 0" "$code" 0
run 4 ROUTER
check_grep "router 4's counters cleared with its CMU" '^Success clear /NODE#4\|/CMU#2' "$Q_OUT"
run 2 LINKUP 5
check_grep "port 5's link-up counter cleared" '^Success clear /NODE#2.* port=5 ' "$Q_OUT"
run 2 LINKUP
check_grep "a link-up clear without a port is refused" '^Failed clear' "$Q_OUT"
check "  with a failing exit status" test "$code" -ne 0
run 16 NODE
check_grep "node 16 is refused with the usage" '^Usage:' "$Q_OUT"
check_eq "  with exit status 1" "$code" 1
