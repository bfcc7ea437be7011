#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any named as arguments (for a
# build that needs more); only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev libicu-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libplist-dev libcurl4-openssl-dev
  libsystemd-dev libxcb1-dev libmicrohttpd-dev libre2-dev
  clang-14 clang-format-14 lld universal-ctags
  tzdata procps chromium
  nodejs node-acorn node-eslint-scope node-globals
  dbus-daemon python3-dbusmock xvfb
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
