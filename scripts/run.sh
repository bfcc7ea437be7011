#!/usr/bin/env bash
# Builds Stillmoor in Release, installs it into a local root (./run-root) and runs the agent there
# in the foreground until Ctrl-C. Point the command-line client at the same root (see README).
#
# STILLMOOR_BUILD_DIR=DIR   use an existing build in DIR instead of building build/release
# STILLMOOR_RUN_ROOT=DIR    install into DIR instead of ./run-root
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

if [ -n "${STILLMOOR_BUILD_DIR:-}" ]; then
  build=$STILLMOOR_BUILD_DIR
else
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTILLMOOR_TESTS=OFF
  cmake --build "$build" --parallel "$(nproc)"
fi

root=$(scripts/install-root.sh "${STILLMOOR_RUN_ROOT:-run-root}" "$build")
app="$root/Applications/Stillmoor Blocker.app/Contents/MacOS/Stillmoor Blocker"

echo "Stillmoor root: $root"
echo "In another terminal:"
echo "  export STILLMOOR_ROOT=\"$root\""
echo "  \"\$STILLMOOR_ROOT/Applications/Stillmoor Blocker.app/Contents/MacOS/Stillmoor Blocker\" -help"

export STILLMOOR_ROOT="$root"
exec "$app" -agent
