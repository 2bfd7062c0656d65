# The pid file check of scripts that stop a vchassisd (sourced, not run).
#   chassis_pid FILE   prints the pid FILE names, or fails

# The pid a vchassisd pid file names, printed only when it is to be believed
# (as vchassisd believes its own): the file is a regular file of this user,
# not a link, holding one number above 1, and that process is this user's
# and runs vchassisd (its first argument, or a later one under an emulator).
chassis_pid() {
  local file=$1 pid arg
  [ -f "$file" ] && [ ! -L "$file" ] && [ -O "$file" ] || return 1
  pid="$(sed -n 1p "$file" 2>/dev/null || true)"
  [[ "$pid" =~ ^[0-9]{1,10}$ ]] && [ "$pid" -gt 1 ] || return 1
  [ -O "/proc/$pid" ] || return 1
  while IFS= read -r -d '' arg; do
    if [ "${arg##*/}" = vchassisd ]; then
      echo "$pid"
      return 0
    fi
  done 2>/dev/null <"/proc/$pid/cmdline"
  return 1
}
