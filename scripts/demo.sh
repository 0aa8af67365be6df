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
# The board writes a door file for every call; this one is for a caller at
# the local keyboard (rate 0), in the twelve lines of DORINFO1.DEF.
printf '%s\r\n' "Pinwall Demo BBS" Sysop Chen COM1 "0 BAUD,N,8,1" " 0" Lin Mei Taipei 1 100 60 \
  > "$board/DORINFO1.DEF"
echo "Sample board copied to $board"
cd "$board"
set +e
MARIGOLD_CONSOLE=${MARIGOLD_CONSOLE:-tty} "$OLDPWD/build/pinwall"
rc=$?
echo "Pinwall ended with exit code $rc (board: $board)"
exit $rc
