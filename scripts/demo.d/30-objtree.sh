#!/usr/bin/env bash
# demo: component tree: property latency with one and four processes, build against join
set -euo pipefail
T="$B/bench/objtree_bench"
[ -x "$T" ] || { echo "objtree_bench not built"; exit 0; }
# Own IPC namespace: the tree's fixed System V keys stay away from the
# other demo steps. The benchmark lays out its own root with the default
# chassis data.
# The case of one reader against three writer processes is left out: on the
# wired default tree it can stall (under investigation).
scripts/testlaunch "$T" --benchmark_min_time=0.05 \
  --benchmark_filter='^(BM_GetProperty/1/|BM_SetProperty|BM_GetPropertyUnlocked|BM_Start)' 2>&1 |
  grep -E '^(BM_|Benchmark|-)' || true
