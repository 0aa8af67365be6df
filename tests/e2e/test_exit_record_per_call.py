"""Whose EXITINFO.BBS a call takes, on the real binary across calls and
nodes: the record the door wrote at an earlier exit, or one another node's
door wrote, is never this call's; a record the board writes for each call
is taken and written back as before; a node directory as long as the door
accepts gets its record too."""
import os
import re
import socket
import struct
import time
import unittest

from harness import Board, Caller, Door, FrozenClock, dorinfo
from test_note_door import MENU_PROMPT, WELCOME_END, NoteCaller

# The composer's first row: the caller's name, then " ■ 剩餘時間: <minutes>".
MINUTES_LEFT = re.compile(rb"\xfe " + "剩餘時間".encode("big5") + rb": (\d+)\n\r")
HEADING_PROMPT = b"\n\r1->"
# Kind 1 (1,493 bytes) slots used here.
TOTAL_CALLS, USER_NAME, MINUTES_USED, RECORD_MINUTES_LEFT = 0x002, 0x0F1, 0x183, 0x1B3
FROZEN_CLOCK = "@2026-01-01 00:00:00"


def trace_blocks(path):
    with open(path, "rb") as f:
        return f.read().split(b"--- pinwall ")[1:]


def record_name(record):
    return record[USER_NAME + 1:USER_NAME + 1 + record[USER_NAME]]


def board_record(name, minutes_left, calls):
    """A kind 1 record as a board writes it for a call."""
    image = bytearray((i * 7 + 3) % 5 + 1 for i in range(1493))
    struct.pack_into("<I", image, TOTAL_CALLS, calls)
    image[USER_NAME] = len(name)
    image[USER_NAME + 1:USER_NAME + 1 + len(name)] = name
    struct.pack_into("<H", image, MINUTES_USED, 10)
    struct.pack_into("<H", image, RECORD_MINUTES_LEFT, minutes_left)
    return bytes(image)


class Case(unittest.TestCase):
    def board(self):
        board = Board(sample=True, info=False)
        self.addCleanup(board.cleanup)
        return board

    def door(self, board, **kw):
        env = dict(kw.pop("env", {}), TZ="UTC")
        asan = os.environ.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
        door = Door(board, env=env, **kw)
        self.addCleanup(door.kill)
        return door

    def write_door_file(self, directory, **dorinfo_args):
        """The DORINFO1.DEF a board (or the sysop, for guests) leaves there."""
        with open(os.path.join(directory, "DORINFO1.DEF"), "wb") as f:
            f.write(dorinfo(baud=38400, **dorinfo_args))

    def composer_header(self, nc):
        """Opens the composer: the name and minutes its first row shows."""
        start = nc.c.mark()
        nc.c.send(b"w")
        got = nc.c.recv_until(HEADING_PROMPT, start=start)[start:]
        match = MINUTES_LEFT.search(got)
        self.assertIsNotNone(match, got)
        return got[:match.start()], int(match.group(1))

    def assert_own_record_left(self, block):
        self.assertIn(b"is the one the door wrote at an earlier exit", block)
        self.assertIn(b"exit record: none taken; one of kind 1 is made at exit\n", block)
        self.assertNotIn(b"exit record: taken", block)


class GuestDirectory(Case):
    """inetd or Accept=yes: one guest door file that no board rewrites."""

    def test_five_calls_in_a_row_each_start_from_the_door_file(self):
        board = self.board()
        guest = board.path("guest")
        os.makedirs(guest)
        self.write_door_file(guest, user=("Guest", "Caller"), minutes=2)
        trace = board.path("run.trace")
        env = {"MARIGOLD_NODE_DIR": guest, "MARIGOLD_TRACE": trace}
        clock = FrozenClock(board.dir)
        for call in range(5):
            with self.subTest(call=call + 1):
                # Each call an hour after the last; the clock stands still
                # until the test moves it past the call's two minutes.
                clock.set("2026-01-01 %02d:00:00" % call)
                nc = NoteCaller(self.door(board, env=dict(env, **clock.env())))
                nc.pass_welcome()
                shown, minutes = self.composer_header(nc)
                self.assertIn(b"Guest Caller", shown)
                # The door file's 2; never what the call before left.
                self.assertEqual(minutes, 2)
                # The clock moves as a call's minutes would pass: a key's
                # guard pass halfway through the first minute, one in the
                # next minute (its refresh counts the minute), each key's
                # echo showing its pass is done.
                for moment, key in (("00:30", b"x"), ("01:01", b"y")):
                    clock.set("2026-01-01 %02d:%s" % (call, moment))
                    start = nc.c.mark()
                    nc.c.send(key)
                    nc.c.recv_until(key, start=start)
                clock.set("2026-01-01 %02d:02:01" % call)
                nc.c.send(b"z")  # the key's guard pass finds the minutes gone
                self.assertEqual(nc.door.wait(), 3)  # time limit: the call's minutes ran out
                record = board.read("guest/EXITINFO.BBS")
                self.assertEqual(record_name(record), b"Guest Caller")
                left = struct.unpack_from("<H", record, RECORD_MINUTES_LEFT)[0]
                used = struct.unpack_from("<H", record, MINUTES_USED)[0]
                self.assertLess(left, 2)  # the call used its minutes ...
                self.assertEqual(left + used, 2)  # ... of the door file's 2
        blocks = trace_blocks(trace)
        self.assertEqual(len(blocks), 5)
        self.assertNotIn(b"earlier exit", blocks[0])
        for block in blocks[1:]:
            self.assert_own_record_left(block)


class ListenerRunTwice(Case):
    """The README's listener in one board directory, run twice."""

    def call_on_listener(self, board, trace):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        door = self.door(board, link="listen:%d" % port, faketime=FROZEN_CLOCK,
                         env={"MARIGOLD_TRACE": trace})
        deadline = time.monotonic() + 10
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                self.assertLess(time.monotonic(), deadline, "the listener never took the call")
                time.sleep(0.05)
        door.caller = Caller(sock)
        nc = NoteCaller(door)
        nc.pass_welcome()
        shown, minutes = self.composer_header(nc)
        nc.c.close()
        self.assertEqual(door.wait(), 1)
        return shown, minutes

    def test_the_second_run_leaves_the_first_runs_record(self):
        board = self.board()
        board.write("DORINFO1.DEF", dorinfo(baud=38400, user=("Chen", "Mei"), minutes=60))
        trace = board.path("run.trace")
        for run in range(2):
            with self.subTest(run=run + 1):
                shown, minutes = self.call_on_listener(board, trace)
                self.assertIn(b"Chen Mei", shown)
                self.assertEqual(minutes, 60)
        blocks = trace_blocks(trace)
        self.assertEqual(len(blocks), 2)
        self.assert_own_record_left(blocks[1])


class NodesInOneDirectory(Case):
    """DORINFO1.DEF and DORINFO2.DEF side by side, MARIGOLD_NODE telling the
    nodes apart: no record there is any node's own."""

    def test_node_2_shows_its_own_caller_right_after_node_1(self):
        board = self.board()
        board.write("DORINFO1.DEF", dorinfo(baud=38400, user=("Alice", "Anders"), minutes=20))
        board.write("DORINFO2.DEF", dorinfo(baud=38400, user=("Bob", "Builder"), minutes=90))
        trace = board.path("run.trace")
        seen = {}
        for node in (1, 2):
            nc = NoteCaller(self.door(board, faketime=FROZEN_CLOCK,
                                      env={"MARIGOLD_NODE": str(node), "MARIGOLD_TRACE": trace}))
            nc.pass_welcome()
            seen[node] = self.composer_header(nc)
            nc.c.close()
            self.assertEqual(nc.door.wait(), 1)
            self.assertFalse(board.exists("EXITINFO.BBS"), "a record every node would read")
        self.assertIn(b"Alice Anders", seen[1][0])
        self.assertEqual(seen[1][1], 20)
        self.assertIn(b"Bob Builder", seen[2][0])
        self.assertNotIn(b"Alice", seen[2][0])
        self.assertEqual(seen[2][1], 90)
        for block in trace_blocks(trace):
            self.assertIn(b"exit record: none in a directory all nodes share", block)
            self.assertIn(b"exit record: none taken; nothing is written at exit\n", block)


class BoardThatWritesARecordPerCall(Case):
    def test_each_calls_record_is_taken_and_written_back(self):
        board = self.board()
        node = board.path("node1")
        os.makedirs(node)
        trace = board.path("run.trace")
        for call in range(1, 4):
            with self.subTest(call=call):
                # The board writes both files for the call, then starts the door.
                record = board_record(b"Record Caller", 45, calls=call)
                self.write_door_file(node, user=("Door", "File"), minutes=60)
                with open(os.path.join(node, "EXITINFO.BBS"), "wb") as f:
                    f.write(record)
                nc = NoteCaller(self.door(board, faketime=FROZEN_CLOCK,
                                          env={"MARIGOLD_NODE_DIR": node, "MARIGOLD_TRACE": trace}))
                nc.pass_welcome()
                shown, minutes = self.composer_header(nc)
                self.assertIn(b"Record Caller", shown)
                self.assertEqual(minutes, 45)
                nc.c.close()
                self.assertEqual(nc.door.wait(), 1)
                # Nothing of the call changed it (the clock stood still): every
                # byte comes back as the board wrote it.
                self.assertEqual(board.read("node1/EXITINFO.BBS"), record)
                self.assertIn(b"exit record: taken, kind 1\n", trace_blocks(trace)[-1])


class LongNodeDirectory(Case):
    """MARIGOLD_NODE_DIR as long as the door accepts: the door file is read
    and the exit record written there; one longer stops the start and says
    why."""

    def node_dir_of_length(self, board, length):
        path = board.path("n")
        while len(path) < length:
            path += "/" + "d" * min(200, length - len(path) - 1)
        self.assertEqual(len(path), length)
        os.makedirs(path)
        return path

    def test_the_longest_node_directory_gets_its_record(self):
        board = self.board()
        node = self.node_dir_of_length(board, 4079)
        self.write_door_file(node, user=("Deep", "Node"), minutes=60)
        nc = NoteCaller(self.door(board, faketime=FROZEN_CLOCK, env={"MARIGOLD_NODE_DIR": node}))
        nc.pass_welcome()
        self.assertIn(b"Deep Node", self.composer_header(nc)[0])
        nc.c.close()
        self.assertEqual(nc.door.wait(), 1)
        self.assertEqual(nc.door.stderr, b"")
        with open(os.path.join(node, "EXITINFO.BBS"), "rb") as f:
            self.assertEqual(record_name(f.read()), b"Deep Node")
        self.assertEqual(sorted(os.listdir(node)), ["DORINFO1.DEF", "EXITINFO.BBS", "EXITINFO.MGD"])

    def test_a_longer_one_stops_the_start(self):
        board = self.board()
        node = self.node_dir_of_length(board, 4080)
        self.write_door_file(node)
        door = self.door(board, link=None, env={"MARIGOLD_NODE_DIR": node})
        self.assertEqual(door.wait(), 0)
        self.assertEqual(door.stderr, b"pinwall: MARIGOLD_NODE_DIR is 4080 characters long; "
                                      b"with the door files' names a path holds at most 4079\n")
        self.assertEqual(os.listdir(node), ["DORINFO1.DEF"])


if __name__ == "__main__":
    unittest.main()
