#!/usr/bin/env bash
# Runs the virtual machine's cases again and again, on a fresh machine each
# time, and counts for each case the runs it passed:
#
#   scripts/vm-loop.sh RUNS [CASE...]
#
# with the cases as scripts/vm-test.sh takes them (default: every case).
# It runs all RUNS whatever fails, keeps each failed run's output as
# build-vm/loop-failed-N.log, prints a line per run and, at the end, a line
# per case and the machine's time per run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:?usage: scripts/vm-loop.sh RUNS [CASE...]}
shift
out=build-vm
mkdir -p "$out"
rm -f "$out"/loop-failed-*.log
results=$out/loop-results
: > "$results"
failed=0
for ((run = 1; run <= runs; run++)); do
  status=0
  scripts/vm-test.sh "$@" > "$out/loop-run.log" 2>&1 || status=$?
  # "vm: ok 20-update (2.2 s)" and "vm: machine ran 33 s"
  sed -nE 's/^vm: (ok|FAIL) ([^ ]+) \(([0-9.]+) s\)$/\2 \1/p' "$out/loop-run.log" >> "$results"
  machine=$(sed -nE 's/^vm: machine ran ([0-9]+) s$/\1/p' "$out/loop-run.log")
  echo "machine ${machine:-0}" >> "$results"
  result="ok "
  if [ "$status" -ne 0 ]; then
    result="FAILED: $(grep -E '^vm: FAIL ' "$out/loop-run.log" | cut -d' ' -f3 | tr '\n' ' ')"
    cp "$out/loop-run.log" "$out/loop-failed-$run.log"
    failed=$((failed + 1))
  fi
  echo "vm-loop: run $run of $runs: $result(machine ${machine:-?} s)"
done
# A case missing from a run (the machine did not come to its end) did not pass.
awk -v runs="$runs" '
  $1 == "machine" { total += $2; next }
  { if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } if ($2 == "ok") passed[$1]++ }
  END {
    for (i = 1; i <= n; i++) printf "vm-loop: %s: %d of %d runs passed\n", order[i], passed[order[i]], runs
    printf "vm-loop: %.0f s per run on average\n", total / runs
  }' "$results"
echo "vm-loop: $failed of $runs runs failed"
[ "$failed" -eq 0 ]
