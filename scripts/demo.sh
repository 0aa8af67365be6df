#!/usr/bin/env bash
# Builds the door and runs it on a copy of the sample board in local mode,
# on this terminal, as a sysop would try it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "Run this from a terminal: the door draws the sysop's screen on it and reads your keys." >&2
  exit 2
fi
scripts/deps.sh
scripts/build.sh -DPINWALL_TESTS=OFF
board=$(mktemp -d "${TMPDIR:-/tmp}/pinwall-board.XXXXXX")
cp -r examples/board/. "$board/"
echo "Sample board copied to $board"
cd "$board"
set +e
MARIGOLD_CONSOLE=${MARIGOLD_CONSOLE:-tty} "$OLDPWD/build/pinwall"
rc=$?
echo "Pinwall ended with exit code $rc (board: $board)"
exit $rc
