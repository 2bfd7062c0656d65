#!/usr/bin/env bash
# demo: component tree: property latency with one and four processes, build against join
set -euo pipefail
T="$B/bench/objtree_bench"
[ -x "$T" ] || { echo "objtree_bench not built"; exit 0; }
# Own IPC namespace: the tree's fixed System V keys stay away from the
# other demo steps. The benchmark lays out its own root with the default
# chassis data.
scripts/testlaunch "$T" --benchmark_min_time=0.05 2>&1 |
  grep -E '^(BM_|Benchmark|-)' || true
