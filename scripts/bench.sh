#!/usr/bin/env bash
# Reproduces every benchmark figure of the README: builds with the benchmarks
# into build-bench/ and runs them (a few minutes: one update at 31,250 baud
# alone takes two). Extra arguments go to korvex-bench (e.g.
# --benchmark_filter=Crc).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
command -v /usr/bin/time > /dev/null || { echo "bench.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

scripts/build.sh "$build" -DKORVEX_BUILD_BENCHMARKS=ON

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen

echo "== Kernels, sends and whole updates (korvex-bench)"
"$build/bench/korvex-bench" --benchmark_counters_tabular=true "$@"

# Peak resident memory and CPU time of one program run.
measure() {
  local label=$1 limit_mb=$2; shift 2
  local out="$runtime/time.txt" status=0
  /usr/bin/time -o "$out" -f "%M %U %S %e" "$@" > /dev/null 2>&1 || status=$?
  read -r rss_kb user sys elapsed < <(tail -1 "$out")
  awk -v l="$label" -v k="$rss_kb" -v u="$user" -v s="$sys" -v e="$elapsed" -v m="$limit_mb" -v st="$status" 'BEGIN {
    printf "%-34s peak RSS %6.1f MB (target <= %d MB), CPU %5.2f s in %6.2f s = %5.2f %% of a core, exit %d\n",
      l, k / 1024, m, u + s, e, 100 * (u + s) / e, st }'
}

echo
echo "== Memory and CPU time (/usr/bin/time)"
measure "korvex-update, whole update" 15 "$build/tools/korvex-update/korvex-update" --simulate --quiet
if [ -x "$build/ui/korvex-updater" ]; then
  # Ended by timeout's SIGTERM after 10 s: exit 124.
  measure "korvex-updater, idle 10 s" 60 timeout -s TERM 10 "$build/ui/korvex-updater" --simulate
  measure "korvex-updater, whole update" 60 "$build/bench/korvex-updater-drive" --update
fi

echo
echo "== Every Korvex at once (korvex-update --all on korvex-sim ptys)"
all_status=0
scripts/bench-all.sh "$build" || all_status=1

echo
echo "== The web page: whole updates of the simulated Korvex in headless Chromium"
if command -v emcc > /dev/null && command -v chromium > /dev/null && command -v npm > /dev/null; then
  scripts/build-web.sh > /dev/null
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error && node bench_update.mjs 5)
else
  echo "skipped: needs emscripten, chromium and npm (scripts/web-ci.sh installs them)"
fi
exit "$all_status"
