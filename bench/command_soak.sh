#!/usr/bin/env bash
# The command line's soak, by hand: BM_CommandSoak (bench/agent_save_bench.cpp) on processors 0
# and 1, which a busy loop on each keeps loaded, as a machine busy with other work is. Fifty rounds
# of a page's save of a 20 MB document, each with a `-status` and an `-add` given while it is under
# way; then a burst of fifty `-add`s and fifty `-status`es, one client every 0.15 s, beside the
# page's saves back to back. The counters say how many were answered, gave up or were told that no
# answer came back (the burst's as burst_*), and how many answered `-add`s the stored document lacks.
#   bench/command_soak.sh [--smoke] [BUILD_DIR]   (BUILD_DIR: build/release by default)
# --smoke runs three rounds and a burst of three of each on a 1 MB document.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
if [[ ${1:-} == --smoke ]]; then
  smoke=1
  shift
fi
build=${1:-${STILLMOOR_BUILD_DIR:-build/release}}
bench="$build/bench/stillmoor_bench"
if [[ ! -x $bench ]]; then
  echo "No $bench: build with -DSTILLMOOR_BENCH=ON first." >&2
  exit 1
fi

loads=()
stop_loads() {
  for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_loads EXIT
for cpu in 0 1; do
  taskset -c "$cpu" bash -c 'while :; do :; done' &
  loads+=("$!")
done

STILLMOOR_BENCH_SOAK=1 STILLMOOR_BENCH_SMOKE=$smoke taskset -c 0,1 "$bench" --benchmark_filter='^BM_CommandSoak/'
