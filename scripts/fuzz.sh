#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs them, a few at a time.
# Fails when any target reports a finding.
#
#   scripts/fuzz.sh --gate [--jobs N] [TARGET ...]
#   scripts/fuzz.sh [--seconds N] [--jobs N] [TARGET ...]
#
# --gate: the test command's fuzz stage, the same verdict and the same output
# for the same commit every time. Each target runs every input of
# fuzz/corpus/<target>/ and fuzz/regressions/<target>/, then explores from
# the committed corpus alone with a fixed seed for a fixed number of runs
# (the table below; about 12 s a target on one core). Nothing of an earlier
# run is read. Logs and findings go to $PINWALL_FUZZ_DIR, by default
# build-fuzz/gate, emptied first.
#
# --seconds: explores for N seconds a target (default 20) from a random seed,
# from the committed corpus and the corpus grown by earlier runs. What the
# runs add to the corpus, the logs and the findings (crash, leak and timeout
# inputs) go to $PINWALL_FUZZ_DIR, by default build-fuzz/runs (one per
# checkout, so two checkouts fuzzing at once never share a log or a finding).
#
# --jobs: targets run at once (default 2); TARGET: names such as caller_keys
# (default: all of them).
#
# A finding: reproduce it with build-fuzz/fuzz/<target>_fuzzer <file>,
# minimise it with -minimize_crash=1 -runs=10000, fix the fault, and commit
# the minimised input under fuzz/regressions/<target>/ with the fix, with one
# line in that folder's NOTES saying what it broke (or a <name>.txt beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=explore
seconds=20
jobs=2
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --gate) mode=gate; shift ;;
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set /p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

# Runs of the gate's exploring, a target each: what one core of a
# current PC does in about 12 s. A target missing here gets gate_runs_default.
gate_runs_table="
ansi_interp 350000
answer_filter 600000
caller_keys 1000000
config 35000
door32_sys 100000
door_info 120000
door_sys 90000
exit_info 12000
field_editor 50000
history_entry 18000
line_input 300000
log_prefix 180000
sysop_keys 500000
telnet 700000
utf8_input 300000
utf8_stream 400000
vt_render 25000
"
gate_runs_default=20000
gate_seed=1
# A process of the gate that runs longer than this has hung.
gate_process_seconds=300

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

if [ "$mode" = gate ]; then
  scratch=$(realpath -m "${PINWALL_FUZZ_DIR:-build-fuzz/gate}")
  rm -rf "$scratch/findings" "$scratch/logs" "$scratch/lists"
else
  scratch=$(realpath -m "${PINWALL_FUZZ_DIR:-build-fuzz/runs}")
fi
mkdir -p "$scratch/findings" "$scratch/logs" "$scratch/lists"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Names sorted the same way everywhere.
export LC_ALL=C

# The committed inputs of a target's folder, one path a line, sorted; the
# notes of the regressions (NOTES, *.txt) are no input.
committed_inputs() {
  local dir=$1
  [ -d "$dir" ] || return 0
  find "$dir" -maxdepth 1 -type f ! -name NOTES ! -name '*.txt' | sort
}

# Each regression input has its note: a line "name: what it broke" in the
# folder's NOTES, or a name.txt beside it.
unnoted_regressions() {
  local dir="$PWD/fuzz/regressions/$1" file name
  committed_inputs "$dir" | while read -r file; do
    name=$(basename "$file")
    [ -s "$file.txt" ] && continue
    awk -v n="$name: " 'index($0, n) == 1 { found = 1 } END { exit !found }' "$dir/NOTES" 2>/dev/null ||
      echo "$name"
  done
}

run_gate() {
  local name=$1 bin="$PWD/build-fuzz/fuzz/$1_fuzzer" dict="$PWD/fuzz/$1.dict"
  local log="$scratch/logs/$name.log" lists="$scratch/lists/$name" options=()
  [ -x "$bin" ] || { echo "no fuzz target $name" >"$log"; echo "1 replay" >"$scratch/logs/$name.rc"; return; }
  [ -f "$dict" ] && options+=("-dict=$dict")
  committed_inputs "$PWD/fuzz/corpus/$name" >"$lists.corpus"
  committed_inputs "$PWD/fuzz/regressions/$name" >"$lists.regressions"
  local runs
  runs=$(awk -v t="$name" '$1 == t { print $2 }' <<<"$gate_runs_table")
  runs=${runs:-$gate_runs_default}
  # No timeout of libFuzzer's own: its timer's signal interrupts the door's
  # waits at random moments, and the paths that retry them would make one
  # run's coverage differ from the next. A run that hangs is ended from
  # outside instead, as a finding.
  local common=(timeout "$gate_process_seconds" "$bin" -timeout=0 -rss_limit_mb=2048
                -artifact_prefix="$scratch/findings/$name-")
  local rc=0
  # Replaying: every committed input once, in one process.
  cat "$lists.corpus" "$lists.regressions" >"$lists.all"
  if [ -s "$lists.all" ]; then
    xargs -d '\n' -a "$lists.all" "${common[@]}" >"$log" 2>&1 || rc=$?
  fi
  if [ "$rc" != 0 ]; then echo "$rc replay" >"$scratch/logs/$name.rc"; return; fi
  # Exploring from the committed corpus, a fixed seed and number of runs.
  # Values seen in comparisons are not fed back into the mutations: some of
  # them are addresses, which differ from run to run.
  if [ -s "$lists.corpus" ]; then
    paste -sd, "$lists.corpus" | tr -d '\n' >"$lists.seeds"
    options+=("-seed_inputs=@$lists.seeds")
  fi
  "${common[@]}" -seed="$gate_seed" -runs="$runs" -use_cmp=0 -print_final_stats=1 "${options[@]}" \
    >>"$log" 2>&1 || rc=$?
  # Every seed was read, or the exploring started from elsewhere.
  local seeds
  seeds=$(grep -a -o 'seed corpus: files: [0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  if [ "$rc" = 0 ] && [ "$seeds" != "$(wc -l <"$lists.corpus")" ]; then
    echo "$seeds of the $(wc -l <"$lists.corpus") corpus inputs read" >>"$log"
    echo "1 seeds $runs" >"$scratch/logs/$name.rc"
    return
  fi
  echo "$rc explore $runs" >"$scratch/logs/$name.rc"
}

run_explore() {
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
export -f committed_inputs run_gate run_explore
export seconds scratch gate_runs_table gate_runs_default gate_seed gate_process_seconds

# What a finding's log says, without addresses or process numbers, and the
# input: the committed one that failed, or those the exploring left, by
# their names in the scratch directory.
show_finding() {
  local name=$1 log="$scratch/logs/$1.log"
  grep -a -E 'invariant broken|SUMMARY: ' "$log" | head -6 |
    sed -E "s/^==[0-9]+==//; s|$PWD/||g; s/^/      /" || true
  grep -a '^Running: ' "$log" | tail -1 | sed "s|^Running: $PWD/|      input: |" || true
  (cd "$scratch" && find findings -name "$name-*" | sort | sed 's/^/      input: /')
}

failed=0
if [ "$mode" = gate ]; then
  echo "fuzz gate: ${#targets[@]} targets, committed inputs replayed, then runs from seed $gate_seed, $jobs at a time"
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_gate "$1"' _ {}
  for name in "${targets[@]}"; do
    read -r rc stage runs <"$scratch/logs/$name.rc" || { rc=1; stage=replay; }
    replayed=$(cat "$scratch/lists/$name.all" 2>/dev/null | wc -l)
    unnoted=$(unnoted_regressions "$name")
    if [ "$rc" = 0 ]; then
      # The coverage reached: the same on every run of one build.
      reached=$(grep -a -o 'DONE *cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$scratch/logs/$name.log" |
                awk '{ print $3 " edges, " $5 " features, " $7 " inputs kept" }')
      echo "  $name: $replayed inputs replayed, $runs runs: ${reached:-no coverage}, nothing found"
    elif [ "$stage" = seeds ]; then
      failed=1
      echo "  $name: the exploring did not start from every corpus input"
    elif [ "$rc" = 124 ]; then
      failed=1
      echo "  $name: FINDING while exploring: still running after $gate_process_seconds s"
    else
      failed=1
      echo "  $name: FINDING while $( [ "$stage" = replay ] && echo replaying || echo exploring) (exit $rc)"
      show_finding "$name"
    fi
    if [ -n "$unnoted" ]; then
      failed=1
      echo "  $name: regressions without a note (fuzz/regressions/$name/NOTES): $(echo $unnoted)"
    fi
  done
else
  echo "fuzzing ${#targets[@]} targets, ${seconds} s each, $jobs at a time (scratch: $scratch)"
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_explore "$1"' _ {}
  for name in "${targets[@]}"; do
    rc=$(cat "$scratch/logs/$name.rc" 2>/dev/null || echo 1)
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/logs/$name.log" | grep -o '[0-9]*$' || true)
    if [ "$rc" = 0 ]; then
      echo "  $name: ${runs:-?} inputs, nothing found"
    else
      failed=1
      echo "  $name: FINDING (exit $rc), log $scratch/logs/$name.log"
      show_finding "$name"
    fi
  done
fi
[ "$failed" = 0 ] || echo "logs and findings: $scratch"
exit $failed
