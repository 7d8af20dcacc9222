#!/usr/bin/env bash
# Reproduces every benchmark figure of docs/benchmarks.md: builds with the benchmarks
# into build-bench/, runs them (a few minutes: one update at 31,250 baud
# alone takes two), and ends with the table of every figure against its
# floor and target; exit status 1 when a figure missed its target. Extra
# arguments go to korvex-bench (e.g. --benchmark_filter=Crc).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
scripts/setup.sh time xvfb

scripts/build.sh "$build" -DKORVEX_BUILD_BENCHMARKS=ON

# An X server of our own for the dialog's figures on a real display; its
# folder keeps the instance numbers apart from other copies.
source scripts/own-display.sh
export XDG_RUNTIME_DIR=$work
chmod 700 "$work"
figures=$work/figures.tsv

echo "== Kernels, sends and whole updates (korvex-bench)"
"$build/bench/korvex-bench" --benchmark_counters_tabular=true --figures_out="$figures" "$@" || true
[ -s "$figures" ] || echo -e "korvex-bench\tno figures\t-\t-\t-\tMISSED" >> "$figures"

# One figure of the table: what, figure, target, and whether it met it.
figure() { echo -e "$1\t$2\t-\t-\t$3\t$([ "$4" = 1 ] && echo ok || echo MISSED)" >> "$figures"; }

# Peak resident memory and CPU time of one program run, held to limit_mb
# and, when given, to cpu_percent of a core; the run must end with
# expected_status.
measure() {
  local label=$1 limit_mb=$2 cpu_percent=$3 expected_status=$4; shift 4
  local out="$work/time.txt" status=0
  /usr/bin/time -o "$out" -f "%M %U %S %e" "$@" > /dev/null 2>&1 || status=$?
  read -r rss_kb user sys elapsed < <(tail -1 "$out")
  awk -v l="$label" -v k="$rss_kb" -v u="$user" -v s="$sys" -v e="$elapsed" -v st="$status" 'BEGIN {
    printf "%-48s peak RSS %6.1f MB, CPU %5.2f s in %6.2f s = %5.2f %% of a core, exit %d\n",
      l, k / 1024, u + s, e, 100 * (u + s) / e, st }'
  local rss_mb cpu
  rss_mb=$(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  cpu=$(awk -v u="$user" -v s="$sys" -v e="$elapsed" 'BEGIN { printf "%.2f", 100 * (u + s) / e }')
  figure "$label: peak RSS" "$rss_mb MB" "<= $limit_mb MB" \
    "$(awk -v r="$rss_mb" -v m="$limit_mb" -v st="$status" -v x="$expected_status" 'BEGIN { print (r <= m && st == x) }')"
  if [ -n "$cpu_percent" ]; then
    figure "$label: CPU" "$cpu % of a core" "<= $cpu_percent %" \
      "$(awk -v c="$cpu" -v m="$cpu_percent" 'BEGIN { print (c <= m) }')"
  fi
}

echo
echo "== Memory and CPU time (/usr/bin/time)"
measure "korvex-update, whole update" 15 "" 0 \
  "$build/tools/korvex-update/korvex-update" --simulate --quiet
if [ -x "$build/ui/korvex-updater" ]; then
  # The dialog offscreen and on the X server. Ended by timeout's SIGTERM
  # after 10 s: exit 124.
  for platform in offscreen xcb; do
    export QT_QPA_PLATFORM=$platform
    measure "korvex-updater, idle 10 s ($platform)" 60 1 124 \
      timeout -s TERM 10 "$build/ui/korvex-updater" --simulate
    measure "korvex-updater, whole update ($platform)" 60 "" 0 "$build/bench/korvex-updater-drive" --update
  done
  unset QT_QPA_PLATFORM
fi

echo
echo "== Every Korvex at once (korvex-update --all on korvex-sim ptys)"
# A miss is a row of its own; a run that ended before its figures, one here.
scripts/bench-all.sh "$build" "$figures" || grep -q MISSED "$figures" ||
  figure "korvex-update --all (scripts/bench-all.sh)" "did not complete" "-" 0

echo
echo "== The web page: whole updates of the simulated Korvex in headless Chromium"
if command -v emcc > /dev/null && command -v chromium > /dev/null && command -v npm > /dev/null; then
  scripts/build-web.sh > /dev/null
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error && node bench_update.mjs 5 "$figures") \
    || figure "update, simulated Korvex in the web page" "did not complete" "-" 0
else
  echo "skipped: needs emscripten, chromium and npm (scripts/web-ci.sh installs them)"
fi

echo
echo "== Every figure against its floor and target"
awk -F '\t' '
  { printf "%-78s %16s %9s %9s %10s  %s\n", $1, $2, $3, $4, $5, $6; if ($6 != "ok") missed++ }
  BEGIN { printf "%-78s %16s %9s %9s %10s\n", "figure", "value", "floor", "ratio", "target" }
  END { if (missed) { printf "%d figure(s) missed the target\n", missed; exit 1 } }' "$figures"
