#!/usr/bin/env bash
# ThreadSanitizer build of the test programs whose code starts threads or runs queues (platform,
# storage, shell, stats, relay, settings window, browsers, Safari extension, end-to-end and page,
# with the executables the end-to-end tests start), then those tests.
# Not part of CI; run it for any change that touches threads.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=${STILLMOOR_BUILD_DIR:-build/tsan}
jobs=$(nproc)
test_programs=(platform_tests storage_tests shell_tests stats_tests relay_tests ui_tests browsers_tests appex_tests e2e_tests page_tests)

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DSTILLMOOR_THREAD_SANITIZE=ON
cmake --build "$build" --parallel "$jobs" --target "${test_programs[@]}" stillmoor_blocker

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
labels=$(IFS='|'; echo "${test_programs[*]}")
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" -L "^($labels)\$" "$@"
