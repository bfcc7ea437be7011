#!/usr/bin/env bash
# Hunts tests that fail under load: builds the Debug sanitizer build CI uses (scripts/test.sh), then
# runs the unit, end-to-end and page stages RUNS times each (default 5; round by round, each stage
# once a round), pinned to two processors while stress-ng keeps the same processors busy, and prints
# each stage's runs and the tests that failed, with how often and how.
#
#   scripts/hunt-races.sh [RUNS]
#
# STILLMOOR_BUILD_DIR=DIR runs the tests of an existing build instead of building.
# STILLMOOR_HUNT_CPUS=LIST the processors the tests and the load share (taskset's list; default
#   0,1: a machine of two cores, as CI has).
# STILLMOOR_HUNT_STAGES="unit e2e page" the stages to run, in that order each round.
# STILLMOOR_JOBS=N caps the build's jobs (the tests run one per hunt processor, as CI runs them).
# The logs stay in $build/hunt/ (one per stage and run).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
cpus=${STILLMOOR_HUNT_CPUS:-0,1}
stages=${STILLMOOR_HUNT_STAGES:-unit e2e page}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "RUNS must be a whole number of runs, not \"$runs\"." >&2
  exit 2
fi

scripts/setup.sh stress-ng

if [ -n "${STILLMOOR_BUILD_DIR:-}" ]; then
  build=$STILLMOOR_BUILD_DIR
  if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "STILLMOOR_BUILD_DIR \"$build\" holds no build with tests." >&2
    exit 2
  fi
else
  build=build/debug-asan
  # The test script builds as CI does; -N only lists the tests in place of running them.
  echo "=== build (log: $build/hunt-build.log)"
  mkdir -p "$build"
  if ! STILLMOOR_BUILD_DIR=$build scripts/test.sh -N >"$build/hunt-build.log.new" 2>&1; then
    mv "$build/hunt-build.log.new" "$build/hunt-build.log"
    tail -n 40 "$build/hunt-build.log"
    echo "The build failed." >&2
    exit 1
  fi
  mv "$build/hunt-build.log.new" "$build/hunt-build.log"
fi

jobs=$(taskset -c "$cpus" nproc)
logs=$build/hunt
mkdir -p "$logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

load=""
stop_load() {
  if [ -n "$load" ]; then
    kill "$load" 2>/dev/null || true
    wait "$load" 2>/dev/null || true
    load=""
  fi
}
trap stop_load EXIT
trap 'exit 130' INT TERM

# The CTest label selection of each stage, as scripts/test.sh chooses them.
selection() {
  case $1 in
    unit) echo "-LE ^(e2e_tests|page_tests|bench_smoke|thread_safety)$" ;;
    e2e) echo "-L ^e2e_tests$" ;;
    page) echo "-L ^page_tests$" ;;
    *)
      echo "No stage \"$1\": the stages are unit, e2e and page." >&2
      return 1
      ;;
  esac
}
for stage in $stages; do selection "$stage" >/dev/null; done

# One CPU hog per processor, on the processors the tests run on, for the whole hunt.
taskset -c "$cpus" stress-ng --cpu "$jobs" --quiet &
load=$!

# Round by round, every stage once a round, so that a hunt cut short has run each stage alike.
declare -A failed_runs
for stage in $stages; do
  : >"$logs/$stage-failures"
  failed_runs[$stage]=0
done
for ((run = 1; run <= runs; run++)); do
  for stage in $stages; do
    read -r -a chosen <<<"$(selection "$stage")"
    log=$logs/$stage-$run.log
    started=$SECONDS
    status=0
    taskset -c "$cpus" ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "${chosen[@]}" \
      >"$log" 2>&1 || status=$?
    took=$((SECONDS - started))
    # CTest lists the failed tests after "The following tests FAILED:" as "NUMBER - NAME (HOW)".
    failures=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9][0-9]* - \(.*\)$/\1/p' "$log")
    if [ "$status" -ne 0 ]; then
      failed_runs[$stage]=$((failed_runs[$stage] + 1))
      # A run that failed without naming a test failed all the same (a timeout of CTest, a crash).
      [ -n "$failures" ] || failures="(the run itself, status $status: see $log)"
      printf '%s\n' "$failures" >>"$logs/$stage-failures"
    fi
    printf '=== %s run %d/%d: %s in %dm%02ds (%s)\n' "$stage" "$run" "$runs" \
      "$([ "$status" -eq 0 ] && echo passed || echo FAILED)" $((took / 60)) $((took % 60)) "$log"
    [ "$status" -eq 0 ] || printf '%s\n' "$failures" | sed 's/^/      /'
  done
done
stop_load

echo
echo "Runs on processors $cpus beside stress-ng --cpu $jobs:"
any=0
for stage in $stages; do printf '  %s: %d runs, %d failed\n' "$stage" "$runs" "${failed_runs[$stage]}"; done
for stage in $stages; do
  if [ -s "$logs/$stage-failures" ]; then
    any=1
    echo "Failed tests of $stage (times, test):"
    sort "$logs/$stage-failures" | uniq -c | sort -rn | sed 's/^/  /'
  fi
done
if [ "$any" -ne 0 ]; then exit 1; fi
echo "No test failed."
