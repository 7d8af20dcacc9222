# shellcheck shell=bash
# Sourced by the scripts whose steps talk a lot and run long (builds, the
# tests, the package): a step's whole output goes to a log, and the terminal
# gets a line every few seconds that says how far it has come.

# quietly LABEL LOG COMMAND...: runs COMMAND with its output added to LOG and
# prints "LABEL: WHERE (N s)" every few seconds while it runs (N: seconds
# since the script started). Returns COMMAND's exit status; what to show of
# LOG on a failure is the caller's choice.
quietly() {
  local label=$1 log=$2
  shift 2
  "$@" 2>&1 | tee -a "$log" | progress "$label" || return "${PIPESTATUS[0]}"
}

# Reads a step's output and tells where it is, from the lines it knows:
# cmake's "[ 42%]", ctest's "17/235 Test", and debhelper's steps.
progress() {
  local label=$1 line='' partial='' step='' where='' state last=$SECONDS status
  while :; do
    if IFS= read -r -t 1 line; then
      line=$partial$line partial=''
      if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
        where="${BASH_REMATCH[1]}%"
      elif [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test\ +# ]]; then
        where="${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} tests"
      elif [[ $line =~ ^\ +(dh_[a-z_]+) ]]; then
        step=${BASH_REMATCH[1]} where=''
      fi
    else
      status=$?
      ((status > 128)) || break # the end of the output
      partial+=$line            # a second without a whole line
    fi
    if ((SECONDS - last >= 5)); then
      state=$step${step:+${where:+ }}$where
      echo "$label: ${state:-working} (${SECONDS} s)"
      last=$SECONDS
    fi
  done
}

# Splits scripts/build.sh's arguments: sets dir, the build folder (the first
# argument unless it starts with "-", else build), and args, the rest.
split_build_args() {
  dir=build
  if [ $# -gt 0 ] && [[ $1 != -* ]]; then
    dir=${1%/}
    shift
  fi
  args=("$@")
}
