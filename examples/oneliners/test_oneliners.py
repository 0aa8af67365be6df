"""End-to-end tests of the one-liner door: the built program in a scratch
board directory with a caller on a 127.0.0.1 TCP link. What the caller sees
is the received bytes fed into libvterm. Run with ONELINERS_BIN naming the
program; the kit's test harness comes from the source tree around it."""
import os
import resource
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
os.environ.setdefault("PINWALL_BIN", os.environ.get("ONELINERS_BIN", os.path.join(HERE, "build", "oneliners")))
import harness  # noqa: E402  (the path above first)

WALL = "ONELINER.DAT"
FIRST_WALL_ROW = 3
FIELD_ROW = 15
ASK = b"(Y/N) "
COLOURS = b"7 white "
BYE = b"go back to the board."
# ANSI colour index of each PC colour 0-7 (PC 1 is blue, ANSI 4 is).
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]


def wall_bytes(lines):
    return b"".join(b"%d\t%s\t%s\r\n" % (attr, name, text) for attr, name, text in lines)


TEN = [(9 + i % 7, b"Caller %d" % i, b"line number %d" % i) for i in range(10)]


class WallCase(unittest.TestCase):
    def board(self, wall=None, **info):
        info.setdefault("baud", 38400)  # no pacing between characters
        board = harness.Board(**info)
        self.addCleanup(board.cleanup)
        if wall is not None:
            board.write(WALL, wall)
        return board

    def door(self, board, **kw):
        door = harness.Door(board, **kw)
        self.addCleanup(door.kill)
        self.assertIsNotNone(door.caller, "the door never called the test's caller")
        return door

    def leave(self, door):
        door.caller.recv_until(BYE)
        door.caller.send(b" ")
        return door.wait()

    def add_line(self, door, typed, colour_key):
        c = door.caller
        c.recv_until(ASK)
        c.send(b"y")
        c.recv_until(b"ESC to leave it):")
        c.send(typed + b"\r")
        c.recv_until(COLOURS)
        start = c.mark()
        c.send(colour_key)
        c.recv_until(BYE, start=start)
        return harness.CallerScreen(c.received)

    def assert_no_temp_files(self, board):
        self.assertEqual(sorted(n for n in os.listdir(board.dir) if n.startswith(WALL) and n != WALL), [])


class AddingALine(WallCase):
    def test_the_new_line_ends_the_wall_in_its_colour_and_the_oldest_goes(self):
        board = self.board(wall_bytes(TEN))
        door = self.door(board)
        screen = self.add_line(door, b"Hello, wall", b"2")
        self.assertEqual(self.leave(door), 0)

        # The caller sees lines 1-9 moved up and their own line last.
        for i in range(9):
            self.assertEqual(screen.text(FIRST_WALL_ROW + i), "  Caller %d: line number %d" % (i + 1, i + 1))
        last = FIRST_WALL_ROW + 9
        self.assertEqual(screen.text(last), "  Lin Mei: Hello, wall")
        name_col, text_col = 2, len("  Lin Mei: ")
        # Key 2 is bright green (PC 10): the name in green, the text bright.
        self.assertEqual((screen.fg(last, name_col), screen.bold(last, name_col)), (ANSI_OF_PC[2], False))
        self.assertEqual((screen.fg(last, text_col), screen.bold(last, text_col)), (ANSI_OF_PC[2], True))
        # The lines before keep the colours their callers chose.
        attr = TEN[1][0]
        self.assertEqual(screen.fg(FIRST_WALL_ROW, text_col + 1), ANSI_OF_PC[attr & 7])

        self.assertEqual(board.read(WALL), wall_bytes(TEN[1:] + [(10, b"Lin Mei", b"Hello, wall")]))
        self.assert_no_temp_files(board)
        self.assertIn(b"Lin Mei left a line", board.read("MGOLD.LOG"))

    def test_first_line_on_a_new_wall(self):
        board = self.board()
        door = self.door(board)
        screen = self.add_line(door, b"First!", b"7")
        self.assertEqual(self.leave(door), 0)
        self.assertEqual(screen.text(FIRST_WALL_ROW), "  Lin Mei: First!")
        self.assertEqual(board.read(WALL), b"15\tLin Mei\tFirst!\r\n")

    def test_typing_stops_at_sixty_bytes_and_control_bytes_are_dropped(self):
        board = self.board()
        door = self.door(board)
        # The field takes no control byte and no byte past its width.
        self.add_line(door, b"ab\x01" + b"x" * 70, b"1")
        self.assertEqual(self.leave(door), 0)
        self.assertEqual(board.read(WALL), b"9\tLin Mei\tab" + b"x" * 58 + b"\r\n")

    def test_a_vt_caller_with_utf8_sees_the_same_wall_and_chinese_names(self):
        # The door writes the same calls; the kit redraws its picture for a
        # VT terminal and turns the Big5 texts into UTF-8.
        board = self.board(wall_bytes(TEN[:2]), user=("林", "美"))
        door = self.door(board, env={"MARIGOLD_CALLER_TERM": "vt", "MARIGOLD_CALLER_CHARSET": "utf8"})
        c = door.caller
        c.recv_until(ASK)
        c.send(b"y")
        c.recv_until(b"ESC to leave it):")
        c.send(b"hi\r")
        c.recv_until(COLOURS)
        start = c.mark()
        c.send(b"6")
        c.recv_until(BYE, start=start)
        screen = harness.CallerScreen(c.received, utf8=True)
        self.assertEqual(self.leave(door), 0)
        self.assertEqual(screen.text(FIRST_WALL_ROW), "  Caller 0: line number 0")
        last = FIRST_WALL_ROW + 2
        self.assertEqual(screen.text(last), "  林 美: hi")
        text_col = len("  林 美: ") + 2  # each Chinese character takes two columns
        self.assertEqual(screen.char(last, text_col), "h")
        self.assertEqual((screen.fg(last, text_col), screen.bold(last, text_col)), (ANSI_OF_PC[6], True))
        self.assertEqual(board.read(WALL), wall_bytes(TEN[:2] + [(14, "林 美".encode("big5"), b"hi")]))

    def test_a_tty_caller_types_with_plain_line_input(self):
        board = self.board(ansi=0)
        door = self.door(board)
        c = door.caller
        c.recv_until(ASK)
        c.send(b"y")
        c.recv_until(b"\n\r> ")
        c.send(b"plain\r")
        c.recv_until(COLOURS)
        c.send(b"3")
        self.assertEqual(self.leave(door), 0)
        self.assertNotIn(b"\x1b", c.received)  # TTY: no control codes at all
        self.assertEqual(board.read(WALL), b"11\tLin Mei\tplain\r\n")


class LeavingTheWallAlone(WallCase):
    def test_no_and_esc_change_nothing(self):
        for answer in (b"n", b"y\x1b"):
            with self.subTest(answer=answer):
                board = self.board(wall_bytes(TEN[:3]))
                door = self.door(board)
                door.caller.recv_until(ASK)
                door.caller.send(answer)
                self.assertEqual(self.leave(door), 0)
                self.assertEqual(board.read(WALL), wall_bytes(TEN[:3]))

    def test_lines_not_in_the_format_are_shown_and_kept(self):
        odd = b"written by hand\r\n" + b"z" * 1000 + b"\r\n"
        board = self.board(odd)
        door = self.door(board)
        screen = self.add_line(door, b"new", b"4")
        self.assertEqual(self.leave(door), 0)
        self.assertEqual(screen.text(FIRST_WALL_ROW), "  written by hand")
        # An overlong line keeps what fits the wall's text.
        self.assertEqual(screen.text(FIRST_WALL_ROW + 1), "  " + "z" * 60)
        self.assertEqual(board.read(WALL), b"7\t\twritten by hand\r\n7\t\t" + b"z" * 60 +
                         b"\r\n12\tLin Mei\tnew\r\n")


class Failures(WallCase):
    def test_an_unreadable_wall_is_left_alone(self):
        board = self.board()
        os.mkdir(board.path(WALL))  # there, but no file to read
        door = self.door(board)
        door.caller.recv_until(b"nothing can be added.")
        self.assertNotIn(ASK, door.caller.received)
        self.assertEqual(self.leave(door), 0)
        self.assertTrue(os.path.isdir(board.path(WALL)))

    def test_a_failed_save_keeps_the_old_wall_and_says_so(self):
        board = self.board(wall_bytes(TEN))

        def limit_file_size():  # every write past 256 bytes fails
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (256, 256))
        door = self.door(board, preexec_fn=limit_file_size)
        c = door.caller
        c.recv_until(ASK)
        c.send(b"y")
        c.recv_until(b"ESC to leave it):")
        c.send(b"lost\r")
        c.recv_until(COLOURS)
        c.send(b"1")
        c.recv_until(b"could not be saved")
        start = c.mark()
        c.send(b" ")
        c.recv_until(BYE, start=start)
        # The wall shown again is the one on disk, without the lost line.
        screen = harness.CallerScreen(c.received)
        self.assertEqual(screen.text(FIRST_WALL_ROW + 9), "  Caller 9: line number 9")
        self.assertEqual(self.leave(door), 0)
        self.assertEqual(board.read(WALL), wall_bytes(TEN))
        self.assert_no_temp_files(board)

    def test_the_caller_hanging_up_while_typing_keeps_the_wall(self):
        board = self.board(wall_bytes(TEN))
        door = self.door(board)
        door.caller.recv_until(ASK)
        door.caller.send(b"yhalf a li")
        door.caller.recv_until(b"half a li")
        door.caller.close()
        self.assertEqual(door.wait(), 1)  # carrier lost
        self.assertEqual(board.read(WALL), wall_bytes(TEN))


class SharedWall(WallCase):
    """Doors on several nodes at once, all on one wall."""

    def wall_row(self, caller, text):
        """The row of the caller's wall that shows `text`, once it is there."""
        caller.recv_until(text)
        screen = harness.CallerScreen(caller.received)
        rows = [r for r in range(FIRST_WALL_ROW, FIRST_WALL_ROW + 10) if text.decode() in screen.text(r)]
        self.assertTrue(rows, "not on the wall: %r" % text)
        return screen.text(rows[-1])

    def test_two_callers_see_each_others_lines_appear_and_both_stay(self):
        board = self.board(wall_bytes(TEN[:2]))
        a = self.door(board)
        b = self.door(board)
        b.caller.recv_until(ASK)
        self.add_line(a, b"from node A", b"1")
        # B is still asked whether to add a line, and the wall above changes.
        self.assertEqual(self.wall_row(b.caller, b"from node A"), "  Lin Mei: from node A")
        start = b.caller.mark()
        b.caller.send(b"y")
        b.caller.recv_until(b"ESC to leave it):", start=start)
        b.caller.send(b"from node B\r")
        b.caller.recv_until(COLOURS, start=start)
        b.caller.send(b"2")
        b.caller.recv_until(BYE, start=start)
        # A has gone on to "press any key" and sees B's line arrive.
        self.assertEqual(self.wall_row(a.caller, b"from node B"), "  Lin Mei: from node B")
        self.assertEqual(self.leave(a), 0)
        self.assertEqual(self.leave(b), 0)
        self.assertEqual(board.read(WALL), wall_bytes(TEN[:2] + [(9, b"Lin Mei", b"from node A"),
                                                                 (10, b"Lin Mei", b"from node B")]))

    def nodes_adding_at_once(self, nodes):
        """`nodes` doors, each asked first, then all typing their line at once."""
        board = self.board()
        doors = [self.door(board) for _ in range(nodes)]
        for d in doors:
            d.caller.recv_until(ASK)
        for i, d in enumerate(doors):
            d.caller.send(b"y")
        for i, d in enumerate(doors):
            d.caller.recv_until(b"ESC to leave it):")
            d.caller.send(b"line of node %d\r" % i)
        for d in doors:
            d.caller.recv_until(COLOURS)
        marks = [d.caller.mark() for d in doors]
        for d in doors:
            d.caller.send(b"3")  # the lines are stored as near together as the doors get there
        for d, mark in zip(doors, marks):
            d.caller.recv_until(BYE, start=mark)
            d.caller.send(b" ")
        for d in doors:
            self.assertEqual(d.wait(), 0)
        typed = {b"line of node %d" % i for i in range(nodes)}
        stored = [line.split(b"\t")[2] for line in board.read(WALL).split(b"\r\n") if line]
        log = board.read("MGOLD.LOG")
        return typed, stored, log

    def test_ten_nodes_adding_at_once_keep_every_line(self):
        typed, stored, _ = self.nodes_adding_at_once(10)
        self.assertEqual(sorted(stored), sorted(typed))

    def test_twenty_nodes_adding_at_once_keep_the_last_ten_and_log_all(self):
        typed, stored, log = self.nodes_adding_at_once(20)
        self.assertEqual(len(stored), 10)
        self.assertEqual(len(set(stored)), 10)
        self.assertTrue(set(stored) <= typed)
        self.assertEqual(log.count(b"Lin Mei left a line"), 20)


class Naming(WallCase):
    def test_a_run_without_a_door_file_names_this_door(self):
        board = self.board()
        os.remove(board.path("DORINFO1.DEF"))
        trace = board.path("run.trace")
        door = harness.Door(board, link=None, env={"MARIGOLD_TRACE": trace})
        self.addCleanup(door.kill)
        self.assertEqual(door.wait(), 0)
        self.assertTrue(door.stderr.startswith(b"oneliners: no door file ("), door.stderr)
        with open(trace, "rb") as f:
            self.assertTrue(f.read().startswith(b"--- oneliners "))


if __name__ == "__main__":
    unittest.main()
