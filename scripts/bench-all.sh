#!/usr/bin/env bash
# korvex-update --all: the wall time of updating 4 and 20 simulated
# Korvexes (korvex-sim on ptys) at once, as a ratio to --all with one alone;
# targets 1.05 and 1.10. Beside them, what --all costs over one plain update
# (it asks every device who it is before any erase, and the update asks
# again). Each figure is the median of seven runs. Exit status 1 when a
# ratio missed its target. With FIGURES, each ratio is added to that file as
# a line of scripts/bench.sh's table.
# Usage: bench-all.sh BUILD_DIR [FIGURES]
set -euo pipefail
build=${1:-build}
figures=${2:-/dev/null}
update=$build/tools/korvex-update/korvex-update
sim=$build/tools/korvex-sim/korvex-sim
work=$(mktemp -d)
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work
pids=()
cleanup() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2> /dev/null || true
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts N simulators; their ptys in ports[] as --port arguments.
ports=()
start_sims() {
  local i path
  for i in $(seq "$1"); do
    "$sim" > "$work/sim$i" &
    pids+=($!)
  done
  for i in $(seq "$1"); do
    for _ in $(seq 200); do
      [ -s "$work/sim$i" ] && break
      sleep 0.05
    done
    path=$(head -1 "$work/sim$i")
    [ -n "$path" ] || { echo "bench-all.sh: korvex-sim did not start" >&2; exit 1; }
    ports+=(--port "$path")
  done
}

# The median wall time, in seconds, of three runs of the command, each of
# which must exit 0.
median_time() {
  local times=() start end
  for _ in 1 2 3 4 5 6 7; do
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || { echo "bench-all.sh: $* failed" >&2; exit 1; }
    end=$(date +%s.%N)
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 4p
}

start_sims 1
plain=$(median_time "$update" --yes --quiet "${ports[@]}")
one=$(median_time "$update" --all --yes --quiet "${ports[@]}")
printf 'korvex-update --all, one Korvex: %6.3f s, one plain update: %6.3f s = %s\n' "$one" "$plain" \
  "$(awk -v a="$one" -v o="$plain" 'BEGIN { printf "%.3f", a / o }')"
missed=0
for count in 4 20; do
  target=$([ "$count" = 4 ] && echo 1.05 || echo 1.10)
  ports=()
  start_sims "$count"
  all=$(median_time "$update" --all --yes --quiet "${ports[@]}")
  ratio=$(awk -v a="$all" -v o="$one" 'BEGIN { printf "%.3f", a / o }')
  met=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r <= t) ? "ok" : "MISSED" }')
  printf 'korvex-update --all, %2d Korvexes against one alone: %6.3f s / %6.3f s = %s (target <= %s) %s\n' \
    "$count" "$all" "$one" "$ratio" "$target" "$met"
  printf 'korvex-update --all, %d Korvexes against one alone\t%.3f s\t%.3f s\t%s x\t<= %s x\t%s\n' \
    "$count" "$all" "$one" "$ratio" "$target" "$met" >> "$figures"
  [ "$met" = ok ] || missed=1
done
exit "$missed"
