#!/usr/bin/env bash
# Builds the door and runs it on a copy of the sample board in local mode,
# on this terminal, as a sysop would try it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
board=$(mktemp -d "${TMPDIR:-/tmp}/pinwall-board.XXXXXX")
cp -r examples/board/. "$board/"
echo "Sample board copied to $board"
cd "$board"
set +e
MARIGOLD_CONSOLE=${MARIGOLD_CONSOLE:-tty} "$OLDPWD/build/pinwall"
rc=$?
echo "Pinwall ended with exit code $rc (board: $board)"
exit $rc
