"""Faults a board or a caller can cause, on the real binary with a caller on
127.0.0.1: files in the board that are no regular files, hang-ups and
signals at every wait and during saves, disks that fail under a save, many
doors on one note, callers who stop reading or flood the line. Each test says
what it tried and what it found."""
import os
import signal
import stat
import time
import unittest

from test_note_door import (COLOUR_PROMPT, MENU_PROMPT, NOTE_END, NOTE_LEAD_IN, OLD_NOTE,
                            WELCOME_END, DoorCase, NoteCaller, pinwal_dat, stray_temp_files)

EXIT_RECORD_SIZE = 1493  # the kind Pinwall asks for


class BoardFilesThatAreNoFiles(DoorCase):
    """A FIFO (or a device) where the board should hold a file counts as no
    file: the door neither waits on it nor replaces it."""

    def test_fifo_as_the_note_reads_as_no_note_and_is_never_replaced(self):
        board = self.board()
        os.mkfifo(board.path("NOTE.ANS"))
        door = self.door(board)
        nc = NoteCaller(door)
        nc.pass_welcome()
        start = nc.c.mark()
        nc.c.send(b"R")
        # No note to show: the door waits for a key, as with no file at all,
        # instead of hanging in the open.
        got = nc.c.recv_for(0.5)[start:]
        self.assertNotIn(MENU_PROMPT, got)
        nc.c.send(b" ")
        nc.menu(start)
        # Saving over it is refused, and the caller is told so.
        nc.write_up_to_question(b"Heading", [b"text"] + [b""] * 8)
        nc.save_failed(b"1")
        self.assertTrue(os.path.exists(board.path("NOTE.ANS")))
        self.assertTrue(stat.S_ISFIFO(os.stat(board.path("NOTE.ANS")).st_mode),
                        "the FIFO was replaced")
        self.assertEqual(stray_temp_files(board.dir), [])
        self.assertEqual(nc.leave(), 0)

    def test_fifo_as_a_screen_file_is_skipped_and_a_hang_up_ends_the_run(self):
        for name in ("PWLWEL.ANS", "PWLTOP.ANS"):
            with self.subTest(screen=name):
                board = self.board()
                os.remove(board.path(name))
                os.mkfifo(board.path(name))
                door = self.door(board)
                nc = NoteCaller(door)
                if name == "PWLWEL.ANS":
                    # The welcome screen is skipped; its key wait still comes.
                    nc.c.recv_for(0.3)
                    nc.c.send(b" ")
                    nc.menu()
                else:
                    nc.c.recv_until(WELCOME_END)
                    nc.c.send(b" ")
                    nc.c.recv_for(0.3)
                nc.c.close()
                started = time.monotonic()
                self.assertEqual(door.wait(timeout=5), 1)
                self.assertLess(time.monotonic() - started, 4)
                self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)


class TwoCallsOnOneDoorFile(DoorCase):
    """A board that does not rewrite DORINFO1.DEF for the next call: the
    second run takes the record the first one made, and must run exactly as
    the first did (remote, in ANSI), not local with the caller ignored."""

    def call(self, board):
        door = self.door(board, accept_timeout=3)
        self.assertIsNotNone(door.caller, "the second call never reached the caller: run local")
        nc = NoteCaller(door)
        nc.pass_welcome()
        return nc

    def test_second_call_with_the_same_door_file_runs_like_the_first(self):
        board = self.board()
        self.assertFalse(board.exists("EXITINFO.BBS"))
        menus = []
        for _ in range(2):
            nc = self.call(board)
            menus.append(nc.c.received)
            self.assertEqual(nc.leave(), 0)
            self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)
        # Both callers got the ANSI menu, colour codes and all.
        for got in menus:
            self.assertIn(b"\x1b[", got)
            self.assertIn(MENU_PROMPT, got)


if __name__ == "__main__":
    unittest.main()
