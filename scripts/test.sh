#!/usr/bin/env bash
# Builds everything and runs every test:
#
#   scripts/test.sh [DIR] [CMAKE_ARG...]
#
# with scripts/build.sh's arguments (DIR is build/ without them). ctest's
# whole output goes to DIR/ctest.log; the terminal gets a line every few
# seconds, the output of each failed test in full, and one summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh

scripts/build.sh "$@"
split_build_args "$@"
log=$dir/ctest.log
: > "$log"
status=0
# The tests mostly wait (for devices, child programs, time limits): more of
# them at once than there are cores keeps the cores busy.
quietly test "$log" ctest --test-dir "$dir" -j"$((4 * $(nproc)))" --output-on-failure --timeout 300 ||
  status=$?
# ctest's own count: "100% tests passed, 0 tests failed out of 235".
read -r failed total < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\1 \2/p' \
  "$log" | tail -1) || true
if [ "$status" -eq 0 ]; then
  echo "test: all ${total:-0} tests passed in ${SECONDS} s (log in $log)"
else
  # Everything but the passed tests' lines: each failure with its output,
  # and ctest's list of them.
  grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^ +Start +[0-9]+: ' "$log"
  echo "test: FAILED: ${failed:-?} of ${total:-?} tests failed, ctest's status $status (log in $log)"
  exit 1
fi
