"""Doors built against the installed kit alone (tests/install/doors/), run
as a board and a caller would. KIT_DOORS names the directory they were built
in; the kit's test harness comes from the source tree around this file."""
import os
import signal
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402  (the path above first)

DOORS = os.environ.get("KIT_DOORS", os.path.join(HERE, "doors", "build"))


class KitDoor(unittest.TestCase):
    def board(self, **info):
        info.setdefault("baud", 38400)
        board = harness.Board(**info)
        self.addCleanup(board.cleanup)
        return board

    def door(self, name, board, **kw):
        harness.BIN = os.path.join(DOORS, name)
        door = harness.Door(board, **kw)
        self.addCleanup(door.kill)
        self.assertIsNotNone(door.caller, "the door never called the test's caller")
        return door


class Mistakes(KitDoor):
    def test_returning_from_main_without_door_exit_still_reaches_the_caller(self):
        board = self.board()
        door = self.door("forgets_exit", board)
        door.caller.recv_until(b"BYE from a door that forgot door_exit")
        self.assertEqual(door.wait(), 0)
        self.assertIn(b"forgets_exit: the door ended without door_exit", door.stderr)

    def test_a_door_without_platform_start_ends_with_1_when_told_to_end(self):
        board = self.board()
        door = self.door("forgets_start", board)
        door.caller.recv_until(b"WAITING")
        door.signal(signal.SIGTERM)
        self.assertEqual(door.wait(), 1)


class GlobalNames(KitDoor):
    def test_a_door_naming_its_own_things_like_the_kits_runs(self):
        board = self.board()
        door = self.door("global_names", board)
        door.caller.recv_until(b"Enter 42 morning 24 0 102 1 own 12 2 7 23 5 vt 3")
        door.caller.send(b" ")
        self.assertEqual(door.wait(), 0)


class Votes(KitDoor):
    """The event wait and the shared-file helpers, several nodes at once."""

    def news_pipe(self):
        path = os.path.join(tempfile.mkdtemp(prefix="votes-"), "news")
        os.mkfifo(path)
        writer = os.open(path, os.O_RDWR)  # there before the door, so its read end never sees an end
        self.addCleanup(os.close, writer)
        return path, writer

    def voter(self, board, news=None):
        door = self.door("votes", board, env={"VOTE_FIFO": news} if news else None)
        door.caller.recv_until(b"kit 1.31.0; v votes, q leaves")
        return door

    def vote(self, door, tally):
        start = door.caller.mark()
        door.caller.send(b"v")
        door.caller.recv_until(b"tally %d\r\n" % tally, start=start)

    def test_a_node_sees_another_nodes_vote_when_its_pipe_says_so(self):
        board = self.board()
        path_b, news_b = self.news_pipe()
        a = self.voter(board)
        b = self.voter(board, path_b)
        self.vote(a, 1)
        start = b.caller.mark()
        os.write(news_b, b"!")
        b.caller.recv_until(b"tally 1\r\n", start=start)
        self.vote(b, 2)
        for d in (a, b):
            d.caller.send(b"q")
            self.assertEqual(d.wait(), 0)
        self.assertEqual(board.read("VOTES.DAT"), b"Lin Mei\r\nLin Mei\r\n")

    def test_twenty_nodes_voting_at_once_keep_every_vote(self):
        board = self.board()
        doors = [self.voter(board) for _ in range(20)]
        marks = [d.caller.mark() for d in doors]
        for d in doors:
            d.caller.send(b"vq")
        for d, mark in zip(doors, marks):
            d.caller.recv_until(b"tally ", start=mark)
            self.assertEqual(d.wait(), 0)
        self.assertEqual(board.read("VOTES.DAT"), b"Lin Mei\r\n" * 20)
        self.assertEqual(board.read("TALLY.DAT"), b"20\r\n")


if __name__ == "__main__":
    unittest.main()
