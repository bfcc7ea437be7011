#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang and libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs each for SECONDS (default 60). `--build-only` stops after
# the build. STILLMOOR_FUZZ_PARALLEL=N runs N targets at a time (default 1). Each target grows a
# working corpus in build/fuzz/corpus/<target> from the seeds in tests/fuzz/corpus/<target>; a
# failing input is written to build/fuzz/crashes/<target>/ and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
build_only=false
case "${1:-}" in
  --build-only) build_only=true ;;
  "") ;;
  *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS | --build-only]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

# clang and its runtime (libFuzzer and the sanitizers) are needed by this build only.
scripts/setup.sh clang libclang-rt-dev

build=${STILLMOOR_FUZZ_BUILD_DIR:-build/fuzz}
targets=()
for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTILLMOOR_FUZZ=ON -DSTILLMOOR_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/%/_fuzzer}"
if $build_only; then exit 0; fi

export TZ=Europe/Berlin
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local target=$1
  local corpus="$build/corpus/$target" crashes="$build/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  "$build/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "tests/fuzz/corpus/$target" \
    >"$build/$target.log" 2>&1
}

parallel=${STILLMOOR_FUZZ_PARALLEL:-1}
failed=()
pids=()
names=()
wait_one() {
  local status=0
  wait "${pids[0]}" || status=$?
  if [ "$status" -ne 0 ]; then failed+=("${names[0]}"); fi
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/${names[0]}.log" | grep -o '[0-9]*$' || echo "?")
  echo "${names[0]}: $runs executions, exit status $status (log: $build/${names[0]}.log)"
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
}
for target in "${targets[@]}"; do
  if [ "${#pids[@]}" -ge "$parallel" ]; then wait_one; fi
  run_target "$target" &
  pids+=("$!")
  names+=("$target")
done
while [ "${#pids[@]}" -gt 0 ]; do wait_one; done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "Failing inputs found by: ${failed[*]} (see $build/crashes)" >&2
  exit 1
fi
