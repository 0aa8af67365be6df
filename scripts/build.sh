#!/usr/bin/env bash
# Configures and builds the door. build/ is the release build; with
# --sanitize, build-asan/ holds the AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPINWALL_SANITIZE=ON >/dev/null
  cmake --build build-asan -j "$jobs"
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${@}" >/dev/null
  cmake --build build -j "$jobs"
fi
