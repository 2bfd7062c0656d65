#!/usr/bin/env bash
# demo: component tree: property latency with one and four processes, build against join
set -euo pipefail
. scripts/demo.d/check.bash
T="$B/bench/objtree_bench"
[ -x "$T" ] || demo_skip "objtree_bench not built"
# Own IPC namespace: the tree's fixed System V keys stay away from the
# other demo steps. The benchmark lays out its own root with the default
# chassis data.
scripts/testlaunch "$T" --benchmark_min_time=0.05 2>&1 |
  grep -E '^(BM_|Benchmark|-)' || true
cat <<'TXT'
-- how to read BM_Start: one process start of the tree, 10 times each.
   build: no tree yet, the process builds the units and their stores; join: the tree
   exists, the process attaches to it. Both load the component classes from the compiled
   specification cache under /tmp: "cache hot" finds it, "cache cold" removes it first,
   so that start compiles the component configuration again (the cold minus hot difference).
   On a busy machine differences under a millisecond are noise.
TXT
