# The scripts' answers to their arguments before they do anything (sourced):
#   script_help "scripts/NAME ARGS" [FILE]   "Usage: " and the usage line,
#                                     then the comment block at the top of the
#                                     script (FILE: where it is, when the
#                                     script has changed its folder)
#   script_refuse ARG                 an argument the script does not take:
#                                     said on standard error, exit code 2
script_help() {
  echo "Usage: $1"
  sed -n '2,/^[^#]/p' "${2:-$0}" | sed '$d' | sed 's/^# \{0,1\}//'
}
script_refuse() {
  local kind=argument
  case "$1" in -*) kind=option ;; esac
  echo "$(basename "$0"): unknown $kind $1 (see scripts/$(basename "$0") --help)" >&2
  exit 2
}
