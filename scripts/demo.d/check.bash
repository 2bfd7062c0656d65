# Sourced by every demo step: the checks of what the step announces, and
# the bounded waits. A check that holds prints "   [ok] WHAT"; one that does
# not prints "   [MISSING] WHAT" and is noted in $DEMO_FAILED, so that
# scripts/demo counts the step as failed even when the step runs on to its
# end. A step that cannot run here (a program not built, a package not
# installed) ends with demo_skip, which scripts/demo counts as not passed.
: "${DEMO_FAILED:=$SP_ROOT/run/demo-step.failed}"
: "${DEMO_SKIPPED:=$SP_ROOT/run/demo-step.skipped}"

# check_fail WHAT: the outcome WHAT is missing.
check_fail() {
  echo "   [MISSING] $1"
  echo "$1" >>"$DEMO_FAILED"
}

# check WHAT COMMAND [ARG]...: WHAT holds when COMMAND succeeds (its output
# is not shown).
check() {
  local what="$1"
  shift
  if "$@" >/dev/null 2>&1; then
    echo "   [ok] $what"
  else
    check_fail "$what"
  fi
}

# check_grep WHAT REGEX FILE...: WHAT holds when one of the FILEs has a line
# matching the extended REGEX.
check_grep() {
  local what="$1" re="$2"
  shift 2
  check "$what" grep -Eq -- "$re" "$@"
}

# check_no_grep WHAT REGEX FILE...: WHAT holds when no line of the FILEs
# matches REGEX (and the files exist).
check_no_grep() {
  local what="$1" re="$2" f
  shift 2
  for f in "$@"; do
    [ -f "$f" ] || { check_fail "$what ($f missing)"; return 0; }
  done
  if grep -Eq -- "$re" "$@"; then check_fail "$what"; else echo "   [ok] $what"; fi
}

# check_text WHAT REGEX TEXT: WHAT holds when TEXT has a line matching REGEX.
check_text() {
  if grep -Eq -- "$2" <<<"$3"; then echo "   [ok] $1"; else check_fail "$1"; fi
}

# check_eq WHAT GOT WANTED: WHAT holds when the two texts are equal.
check_eq() {
  if [ "$2" = "$3" ]; then echo "   [ok] $1"; else check_fail "$1 (got '$2', wanted '$3')"; fi
}

# wait_until SECONDS WHAT COMMAND [ARG]...: polls COMMAND every tenth of a
# second until it succeeds or SECONDS have passed (then returns 1). A wait
# still going after 3 s says what it waits for, so that the demo is never
# silent for long.
wait_until() {
  local limit="$1" what="$2" i said=0
  shift 2
  for ((i = 0; i < limit * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    if [ "$said" = 0 ] && [ "$i" -ge 30 ]; then
      echo "   (waiting for $what, at most $limit s)"
      said=1
    fi
    sleep 0.1
  done
  return 1
}

# reg_bit FILE BIT 0|1: the "... = 0x<value>" line in FILE has the bit off
# or on.
reg_bit() {
  local v
  v=$(sed -n 's/.*= 0x\([0-9a-fA-F]*\).*/\1/p' "$1" | head -1)
  [ -n "$v" ] && [ $(((0x$v >> $2) & 1)) -eq "$3" ]
}

# reg_bit_hex FILE BIT 0|1: the same for a line that is a value alone
# ("0x00008203").
reg_bit_hex() {
  local v
  v=$(sed -n 's/^0x\([0-9a-fA-F]*\)$/\1/p' "$1" | head -1)
  [ -n "$v" ] && [ $(((0x$v >> $2) & 1)) -eq "$3" ]
}

# nonzero_data FILE: hapinvoke's output in FILE has a DATA word out that is
# not zero.
nonzero_data() {
  awk '/\[out\]/ { o = 1 } o && /DATA\[/ { for (i = 2; i <= NF; i++) if ($i !~ /^0+$/ && $i !~ /DATA/) f = 1 } END { exit !f }' "$1"
}

# sel_last FIELD...: bytes of the last SEL record of IPMI_DUMMY_SOCK's
# instance, by their index in the record (0-15: 2 sensor type, 11 sensor
# number, 13-15 event data 1-3), in hexadecimal.
sel_last() {
  local raw i out=()
  raw=($(ipmitool -I dummy raw 0x0a 0x43 0 0 0xff 0xff 0 0xff 2>/dev/null))
  for i in "$@"; do out+=("${raw[$((i + 2))]:-none}"); done
  echo "${out[*]}"
}

# demo_skip WHY: the step cannot run here; it ends now and is not counted
# as passed.
demo_skip() {
  echo "skipped: $1"
  echo "$1" >>"$DEMO_SKIPPED"
  exit 0
}
