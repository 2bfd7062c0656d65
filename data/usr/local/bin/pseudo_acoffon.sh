#!/bin/sh
# Stand-in of the service processor's pseudo_acoffon.sh for the simulated
# chassis: records the pseudo AC off/on request with its options and the
# state of the simulated chassis' FPGA (through vchassis, when it is on the
# PATH or named by $VCHASSIS) in $SP_ROOT/var/log/pseudo_acoffon.log. It
# never touches the machine it runs on.
#   pseudo_acoffon.sh [-l] [-y] [--log-CALLER]
set -u
case "${1:-}" in
  --help) echo "Usage: pseudo_acoffon.sh [-l] [-y] [--log-CALLER]   (SP_ROOT must be set)"; sed -n '2,/^[^#]/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
  -l|-y|--log-*) ;;
  -*) echo "pseudo_acoffon.sh: unknown option $1 (see pseudo_acoffon.sh --help)" >&2; exit 2 ;;
esac
[ -n "${SP_ROOT:-}" ] || { echo "pseudo_acoffon.sh: SP_ROOT is not set; refusing to act on this machine" >&2; exit 2; }
caller=""
for a in "$@"; do
  case "$a" in
    -l|-y) ;;
    --log-*) caller=${a#--log-} ;;
    *) echo "pseudo_acoffon.sh: unknown option $a" >&2; exit 2 ;;
  esac
done
log="$SP_ROOT/var/log/pseudo_acoffon.log"
mkdir -p "$SP_ROOT/var/log"
echo "$(date '+%F %T') pseudo AC off/on requested by ${caller:-unknown} (options: $*)" >>"$log"
v=${VCHASSIS:-$(command -v vchassis 2>/dev/null || true)}
if [ -n "$v" ] && [ -x "$v" ]; then
  "$v" show fpga >>"$log" 2>&1 || true
fi
