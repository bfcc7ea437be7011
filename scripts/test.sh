#!/usr/bin/env bash
# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer (the benchmarks too), then every
# test, in stages: the build, the unit tests, then the end-to-end and page tests and the benchmarks'
# smoke run beside the thread-safety pass (clang at work while those mostly wait). Each stage prints
# its time when it ends, and its name when it fails.
#
# STILLMOOR_JOBS caps the jobs of the build and of the tests (default: every processor this script
# may run on). Arguments go to one ctest run in place of the test stages, for a subset of the tests:
#   scripts/test.sh -R UserDefaults
set -euo pipefail
cd "$(dirname "$0")/.."

build=${STILLMOOR_BUILD_DIR:-build/debug-asan}
jobs=${STILLMOOR_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "STILLMOOR_JOBS must be a whole number of jobs, not \"$jobs\"." >&2
  exit 2
fi
# The thread-safety pass reads it too.
export STILLMOOR_JOBS=$jobs

failed=()

# Runs a stage: its command, then its time, or its name when it fails.
stage() {
  local name=$1
  shift
  local started=$SECONDS status=0
  echo "=== $name"
  "$@" || status=$?
  local took=$((SECONDS - started))
  if [ "$status" -eq 0 ]; then
    printf '=== %s passed in %dm%02ds\n' "$name" $((took / 60)) $((took % 60))
  else
    printf '=== %s FAILED (status %d) after %dm%02ds\n' "$name" "$status" $((took / 60)) $((took % 60))
    failed+=("$name")
  fi
}

# The benchmarks are built here too; their smoke run (the CTest label bench_smoke) runs each once at
# its smallest size, so that one that no longer builds or runs fails here. Their figures mean nothing
# under the sanitizers.
configure_and_build() {
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DSTILLMOOR_SANITIZE=ON \
    -DSTILLMOOR_BENCH=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON &&
    cmake --build "$build" --parallel "$jobs"
}

run_tests() {
  ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@"
}

stage setup scripts/setup.sh
[ ${#failed[@]} -eq 0 ] || exit 1
stage build configure_and_build
[ ${#failed[@]} -eq 0 ] || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ $# -gt 0 ]; then
  stage tests run_tests "$@"
else
  # Tests are labelled by program (tests/CMakeLists.txt); the thread-safety checks by their own.
  stage "unit tests" run_tests -LE '^(e2e_tests|page_tests|bench_smoke|thread_safety)$'

  # The pass runs niced beside the end-to-end and page tests and the benchmarks' smoke run (which
  # starts agents and browsers as they do), so the programs those start get the processors when they
  # need them; its output waits until theirs is printed.
  passes=$(mktemp)
  trap 'rm -f "$passes"' EXIT
  # A subshell starts with a copy of the stages failed so far: it answers for its own stage alone.
  (
    failed=()
    stage "thread-safety pass" nice -n 10 ctest --test-dir "$build" --output-on-failure --parallel "$jobs" \
      -L '^thread_safety$'
    [ ${#failed[@]} -eq 0 ]
  ) >"$passes" 2>&1 &
  pass=$!
  stage "end-to-end, page and benchmark smoke tests" run_tests -L '^(e2e_tests|page_tests|bench_smoke)$'
  pass_status=0
  wait "$pass" || pass_status=$?
  cat "$passes"
  if [ "$pass_status" -ne 0 ]; then
    failed+=("thread-safety pass")
  fi
fi

if [ ${#failed[@]} -gt 0 ]; then
  joined=$(printf ', %s' "${failed[@]}")
  echo "Failed: ${joined:2}."
  exit 1
fi
echo "Every stage passed."
