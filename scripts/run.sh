#!/usr/bin/env bash
# Builds Stillmoor in Release, installs it into a local root (./run-root) and runs the agent there
# in the foreground until Ctrl-C. Point the command-line client at the same root (see README).
#
# STILLMOOR_BUILD_DIR=DIR   use an existing build in DIR instead of building build/release
# STILLMOOR_RUN_ROOT=DIR    install into DIR instead of ./run-root
# STILLMOOR_DEVICE_ACTIONS=print   device blocks only print what they would do; otherwise they
#                           really lock the screen, log out, or power this machine off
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
if [ "${STILLMOOR_DEVICE_ACTIONS:-}" = print ]; then
  echo "Device blocks only print what they would do (STILLMOOR_DEVICE_ACTIONS=print)."
else
  echo "Device blocks are real: \"shut down\" powers this machine off (STILLMOOR_DEVICE_ACTIONS=print to only print)."
fi
echo "In another terminal:"
echo "  export STILLMOOR_ROOT=\"$root\""
echo "  \"\$STILLMOOR_ROOT/Applications/Stillmoor Blocker.app/Contents/MacOS/Stillmoor Blocker\" -help"

export STILLMOOR_ROOT="$root"
exec "$app" -agent
