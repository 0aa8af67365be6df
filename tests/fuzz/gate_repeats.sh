#!/usr/bin/env bash
# The fuzz gate gives the same answer every time: two runs of
# `scripts/fuzz.sh --gate` on the same targets, each from a fresh scratch
# directory, print the same thing, down to the coverage each target's
# exploring reached.
#
#   tests/fuzz/gate_repeats.sh [TARGET ...]   (default: field_editor caller_keys)
set -euo pipefail
cd "$(dirname "$0")/../.."
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(field_editor caller_keys)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for run in 1 2; do
  PINWALL_FUZZ_DIR="$work/scratch$run" scripts/fuzz.sh --gate "${targets[@]}" >"$work/out$run" || status=1
done
if ! diff -u "$work/out1" "$work/out2"; then
  echo "the fuzz gate printed different things on two runs of the same commit"
  exit 1
fi
cat "$work/out1"
[ "$status" = 0 ] || echo "(both runs found the same faults)"
exit $status
