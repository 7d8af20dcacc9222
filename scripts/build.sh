#!/usr/bin/env bash
# Configures and builds:
#
#   scripts/build.sh [DIR] [--target NAME]... [CMAKE_ARG...]
#
# DIR is the build folder, from the top of the repository; without it (no
# arguments, or a first argument that starts with "-") it is build/. The
# cmake arguments come after the default -DCMAKE_BUILD_TYPE=RelWithDebInfo,
# so they may override it; each --target NAME builds that target instead of
# everything. Compiles go through ccache when it is installed, so that what
# another folder or an earlier run compiled alike is not compiled again.
# The whole output goes to DIR.log; the terminal gets the
# build's progress, a line every few seconds, one line at the end, and the
# end of the log when something fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh

split_build_args "$@"
configure=()
targets=()
for ((i = 0; i < ${#args[@]}; i++)); do
  if [ "${args[i]}" = --target ] && ((i + 1 < ${#args[@]})); then
    targets+=(--target "${args[++i]}")
  else
    configure+=("${args[i]}")
  fi
done
label=$(basename "$dir")
log=$dir.log

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # A compile is the same whichever build folder it runs in (the sources and
  # include paths are absolute), also where its debug information names it.
  export CCACHE_NOHASHDIR=1
fi

echo "$label: configuring (log in $log)"
: > "$log"
quietly "$label" "$log" cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  "${configure[@]}" ||
  { cat "$log"; exit 1; }
quietly "$label" "$log" cmake --build "$dir" -j"$(nproc)" "${targets[@]}" ||
  { tail -60 "$log"; exit 1; }
echo "$label: done in ${SECONDS} s"
