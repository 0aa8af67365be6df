#!/usr/bin/env bash
# Sets everything up and runs every test: the release build, then the same
# tests built with AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz gate (every committed fuzz input replayed, then a fixed exploring
# from a fixed seed), and a check that the gate repeats itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== release build"
scripts/build.sh -DPINWALL_TESTS=ON
(cd build && ctest --output-on-failure -j "$jobs" </dev/null)

echo "== sanitizer build"
scripts/build.sh --sanitize -DPINWALL_TESTS=ON
(cd build-asan && ctest --output-on-failure -j "$jobs" </dev/null)

echo "== fuzz gate"
scripts/fuzz.sh --gate

echo "== fuzz gate gives the same answer twice"
tests/fuzz/gate_repeats.sh
