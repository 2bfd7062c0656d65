# Stage timing for scripts/test and .ci/run (sourced, not run).
#   stage NAME CMD...   runs CMD, records its wall time and the CPU time
#                       (user+sys) of everything it ran, in $SP_STAGE_FILE
#   stage_table         prints the recorded stages and their total
#   stage_budget_check  warns with the table when the total passes
#                       SP_CI_BUDGET_MINUTES (45)
# SP_STAGE_FILE is shared by a caller and the scripts it runs, so one table
# covers the whole run.

if [ -z "${SP_STAGE_FILE:-}" ]; then
  SP_STAGE_FILE=$(mktemp "${TMPDIR:-/tmp}/sp-stages.XXXXXX")
  export SP_STAGE_FILE
fi

# CPU seconds (user+sys) of the waited-for children of this shell so far
# (cutime and cstime of /proc/<pid>/stat, in clock ticks).
_STAGE_TICKS=$(getconf CLK_TCK)
_stage_child_cpu() {
  sed 's/^.*) //' "/proc/$$/stat" | awk -v hz="$_STAGE_TICKS" '{ printf "%.1f", ($14 + $15) / hz }'
}

_stage_fmt() {
  awk -v t="$1" 'BEGIN { t = int(t + 0.5); printf "%dm%02ds", t / 60, t % 60 }'
}

stage() {
  local name=$1
  shift
  local c0 c1 w0 w1 rc=0
  c0=$(_stage_child_cpu)
  w0=$(date +%s.%N)
  "$@" || rc=$?
  w1=$(date +%s.%N)
  c1=$(_stage_child_cpu)
  printf '%s\t%s\t%s\t%s\n' "$name" \
    "$(awk -v a="$w0" -v b="$w1" 'BEGIN { printf "%.1f", b - a }')" \
    "$(awk -v a="$c0" -v b="$c1" 'BEGIN { printf "%.1f", b - a }')" "$rc" >>"$SP_STAGE_FILE"
  return $rc
}

stage_table() {
  [ -s "$SP_STAGE_FILE" ] || return 0
  echo "=== stage times (wall, CPU = user+sys)"
  awk -F'\t' '
    function fmt(t) { t = int(t + 0.5); return sprintf("%dm%02ds", t / 60, t % 60) }
    { w += $2; c += $3
      printf "  %-28s %9s %9s%s\n", $1, fmt($2), fmt($3), ($4 != 0 ? "  FAILED" : "") }
    END { printf "  %-28s %9s %9s\n", "total", fmt(w), fmt(c) }' "$SP_STAGE_FILE"
}

stage_total_wall() {
  awk -F'\t' '{ w += $2 } END { printf "%d", w }' "$SP_STAGE_FILE"
}

stage_budget_check() {
  local budget=${SP_CI_BUDGET_MINUTES:-45}
  local total
  total=$(stage_total_wall)
  if [ "$total" -gt $((budget * 60)) ]; then
    echo "WARNING: this run took $(_stage_fmt "$total"), over the budget of ${budget} minutes" \
         "(a run over 90 minutes lands nothing); the stages:"
    stage_table
  fi
}
