"""The door from the unpacked pinwall package on a copy of its sample board:
a caller passes the welcome, writes and saves a note, reads it back and
leaves with exit code 0; the packaged pinwall-note lists that save."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from test_note_door import DoorCase, NoteCaller  # noqa: E402

BOARD = os.environ["PACKAGED_BOARD"]
NOTE_TOOL = os.environ["PINWALL_NOTE_BIN"]


class PackagedDoor(DoorCase):
    def test_a_call_on_the_packaged_board(self):
        board = harness.Board(sample=False, baud=38400)
        self.addCleanup(board.cleanup)
        for name in os.listdir(BOARD):
            shutil.copy(os.path.join(BOARD, name), board.dir)
        nc = NoteCaller(self.door(board))
        nc.pass_welcome()
        nc.write_up_to_question(b"Packaged", [b"from the package"] + [b""] * 8)
        nc.save(b"2")
        start = nc.c.mark()
        nc.c.send(b"R")
        nc.c.recv_until(b"from the package", start=start)
        nc.c.send(b" ")
        nc.menu(start)
        self.assertEqual(nc.leave(), 0)
        listed = subprocess.run([NOTE_TOOL, "list"], cwd=board.dir, capture_output=True,
                                env=dict(os.environ, LANG="C.UTF-8"), timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertRegex(listed.stdout.decode(), r"\n +1 .* Lin Mei +1  Packaged\n")


if __name__ == "__main__":
    unittest.main()
