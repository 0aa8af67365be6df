#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each one for a bounded
# time, a few at a time. Fails when any target reports a finding.
#
#   scripts/fuzz.sh [--seconds N] [--jobs N] [TARGET ...]
#
# --seconds: time per target (default 20); --jobs: targets run at once
# (default 2); TARGET: names such as caller_keys (default: all of them).
# The seeds in fuzz/corpus/<target>/ are only read. What the runs add to the
# corpus, the logs and the findings (crash, leak and timeout inputs) go to
# $PINWALL_FUZZ_DIR, by default build-fuzz/runs (one per checkout, so two
# checkouts fuzzing at once never share a log or a finding); the corpus
# grown there is used again by the next run. Reproduce a finding with
#   build-fuzz/fuzz/<target>_fuzzer <finding file>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=20
jobs=2
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set /p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

cxx=${PINWALL_FUZZ_CXX:-clang++-14}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPINWALL_FUZZ=ON -DPINWALL_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

if [ ${#targets[@]} -eq 0 ]; then
  for bin in build-fuzz/fuzz/*_fuzzer; do
    name=$(basename "$bin")
    targets+=("${name%_fuzzer}")
  done
fi

scratch=$(realpath -m "${PINWALL_FUZZ_DIR:-build-fuzz/runs}")
mkdir -p "$scratch/findings" "$scratch/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local name=$1 bin="$PWD/build-fuzz/fuzz/$1_fuzzer" dict="$PWD/fuzz/$1.dict"
  local log="$scratch/logs/$name.log" options=()
  [ -x "$bin" ] || { echo "no fuzz target $name" >"$log"; echo 1 >"$scratch/logs/$name.rc"; return; }
  mkdir -p "$scratch/corpus/$name"
  [ -f "$dict" ] && options+=("-dict=$dict")
  local rc=0
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$scratch/findings/$name-" "${options[@]}" \
    "$scratch/corpus/$name" "$PWD/fuzz/corpus/$name" >"$log" 2>&1 || rc=$?
  echo "$rc" >"$scratch/logs/$name.rc"
}
export -f run_one
export seconds scratch

echo "fuzzing ${#targets[@]} targets, ${seconds} s each, $jobs at a time (scratch: $scratch)"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}

failed=0
for name in "${targets[@]}"; do
  rc=$(cat "$scratch/logs/$name.rc" 2>/dev/null || echo 1)
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/logs/$name.log" | grep -o '[0-9]*$' || true)
  if [ "$rc" = 0 ]; then
    echo "  $name: ${runs:-?} inputs, nothing found"
  else
    failed=1
    echo "  $name: FINDING (exit $rc), log $scratch/logs/$name.log"
    grep -E 'invariant broken|ERROR: |SUMMARY: |Test unit written' "$scratch/logs/$name.log" | head -8 | sed 's/^/      /'
  fi
done
exit $failed
