#!/usr/bin/env bash
# Configures and builds the door. build/ is the release build; with
# --sanitize, build-asan/ holds the AddressSanitizer + UBSan build. Further
# arguments go to CMake's configure step (for example -DPINWALL_TESTS=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
dir=build
config=(-DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=build-asan
  config=(-DCMAKE_BUILD_TYPE=Debug -DPINWALL_SANITIZE=ON)
fi
cmake -S . -B "$dir" "${config[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
