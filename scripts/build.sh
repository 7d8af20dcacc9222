#!/usr/bin/env bash
# Configures and builds into build/ (extra arguments go to cmake). The whole
# output goes to build.log; the terminal gets the build's progress, a line
# every few seconds, and the end of the log when something fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Reads the build's output and prints its percentage at most every few
# seconds.
show_progress() {
  local line last=-10
  while IFS= read -r line; do
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]] && (( SECONDS - last >= 3 )); then
      echo "build: ${BASH_REMATCH[1]}% (${SECONDS} s)"
      last=$SECONDS
    fi
  done
}

echo "build: configuring (log in build.log)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > build.log 2>&1 || { cat build.log; exit 1; }
if ! cmake --build build -j"$jobs" 2>&1 | tee -a build.log | show_progress; then
  tail -60 build.log
  exit 1
fi
echo "build: done in ${SECONDS} s"
