#!/usr/bin/env bash
# demo: component tree: property latency with one and four processes, build against join
set -euo pipefail
. scripts/demo.d/check.bash
T="$B/bench/objtree_bench"
[ -x "$T" ] || demo_skip "objtree_bench not built"
# Own IPC namespace: the tree's fixed System V keys stay away from the
# other demo steps. The benchmark lays out its own root with the default
# chassis data.
out="$SP_ROOT/tmp/objtree_bench.out"
mkdir -p "$SP_ROOT/tmp"
code=0
# The whole run takes minutes: each result is shown as it comes (line
# buffered through the pipe), the full output kept in $out.
echo "-- the benchmark runs for a few minutes; each result line appears when it is measured:"
set +o pipefail
stdbuf -oL -eL scripts/testlaunch "$T" --benchmark_min_time=0.05 2>&1 | tee "$out" |
  { grep --line-buffered -E '^(BM_|Benchmark|-)' || true; }
code=${PIPESTATUS[0]}
set -o pipefail
check_eq "the benchmark ran to its end" "$code" 0
check_grep "property latency with one process" '^BM_GetProperty/1/' "$out"
check_grep "property latency with four processes" '^BM_GetProperty/4/' "$out"
check_grep "a start that builds the tree" '^BM_Start/.* build, cache (hot|cold)' "$out"
check_grep "a start that joins the tree" '^BM_Start/.* join, cache (hot|cold)' "$out"
cat <<'TXT'
-- how to read BM_Start: one process start of the tree, 10 times each.
   build: no tree yet, the process builds the units and their stores; join: the tree
   exists, the process attaches to it. Both load the component classes from the compiled
   specification cache under /tmp: "cache hot" finds it, "cache cold" removes it first,
   so that start compiles the component configuration again (the cold minus hot difference).
   On a busy machine differences under a millisecond are noise.
TXT
