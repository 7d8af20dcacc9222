# Sourced by the scripts that wait for something outside them (a program to
# start, a window to close, a folder to go): `within SECONDS COMMAND...` tries
# the command every half second and fails once SECONDS have passed.
within() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 2; i++)); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}
