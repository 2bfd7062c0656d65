#!/bin/sh
# Stand-in of the service processor's delayed_execute.sh for the simulated
# chassis: waits the given seconds (on the scaled clock of SP_TIME_SCALE),
# then runs the command at its path under the root ($SP_ROOT), never the
# machine's own. Every request is recorded in $SP_ROOT/var/log/delayed_execute.log.
#   delayed_execute.sh SECONDS [-l] COMMAND [ARG]...
set -u
case "${1:-}" in
  --help) echo "Usage: delayed_execute.sh SECONDS [-l] COMMAND [ARG]...   (SP_ROOT must be set)"; sed -n '2,/^[^#]/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "delayed_execute.sh: unknown option $1 (see delayed_execute.sh --help)" >&2; exit 2 ;;
esac
[ -n "${SP_ROOT:-}" ] || { echo "delayed_execute.sh: SP_ROOT is not set; refusing to act on this machine" >&2; exit 2; }
[ $# -ge 2 ] || { echo "usage: delayed_execute.sh SECONDS [-l] COMMAND [ARG]..." >&2; exit 2; }
delay=$1
shift
case "$delay" in *[!0-9]*|'') echo "delayed_execute.sh: bad delay '$delay'" >&2; exit 2 ;; esac
[ "${1:-}" = "-l" ] && shift
log="$SP_ROOT/var/log/delayed_execute.log"
mkdir -p "$SP_ROOT/var/log"
scale=${SP_TIME_SCALE:-1}
case "$scale" in *[!0-9.]*|'') scale=1 ;; esac
echo "$(date '+%F %T') request delay=$delay command=$*" >>"$log"
sleep "$(awk -v d="$delay" -v s="$scale" 'BEGIN { if (s < 1) s = 1; printf "%.3f", d / s }')"
cmd="$SP_ROOT$1"
shift
if [ -x "$cmd" ]; then
  "$cmd" "$@"
  echo "$(date '+%F %T') ran ${cmd#"$SP_ROOT"} exit=$?" >>"$log"
else
  echo "$(date '+%F %T') not installed under the root: ${cmd#"$SP_ROOT"}" >>"$log"
fi
