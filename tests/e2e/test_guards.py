"""The door's guards and key waits seen from outside: a caller who leaves, an
unfinished escape sequence, the system's ending signals, the idle limit and
the time limit, each on the real binary with a caller on 127.0.0.1."""
import os
import signal
import time
import unittest

import harness

# The door's inactivity limit is 180 s and a run of N minutes has N * 60 s; a
# clock running sixty times fast reaches both within seconds.
FAST_CLOCK = "@2026-01-01 00:00:00 x60"
# A sanitizer build wants its runtime first among the libraries; with the
# clock library preloaded before it, that check is waived.
FAST_CLOCK_ENV = {"ASAN_OPTIONS": ":".join(
    filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))}
BACK_TEXT = b"\xfe " + "請按任一鍵回到".encode("big5")
TIME_UP_TEXT = "對不起, 您今天的時間已用完...".encode("big5")


def menu_marker(board):
    """A stretch of the menu screen that the welcome screen does not contain."""
    menu = board.read("PWLTOP.ANS")
    welcome = board.read("PWLWEL.ANS")
    for start in range(len(menu) // 2, len(menu) - 24):
        piece = menu[start:start + 24]
        if piece not in welcome and b"\x1a" not in piece:
            return piece
    raise AssertionError("the menu screen is not distinct from the welcome screen")


class GuardsTest(unittest.TestCase):
    def start(self, minutes=60, faketime=None):
        self.board = harness.Board(sample=True, baud=19200, minutes=minutes)
        self.addCleanup(self.board.cleanup)
        self.door = harness.Door(self.board, faketime=faketime,
                                 env=FAST_CLOCK_ENV if faketime else None)
        self.addCleanup(self.door.kill)
        self.assertIsNotNone(self.door.caller, "the door never connected")
        self.caller = self.door.caller
        return self.door

    def reach_welcome(self):
        # The welcome screen is followed by the wait for any key.
        self.caller.recv_until(self.board.read("PWLWEL.ANS")[-16:].rstrip(b"\x1a"))

    def reach_menu(self):
        self.reach_welcome()
        mark = self.caller.mark()
        self.caller.send(b" ")
        self.caller.recv_until(menu_marker(self.board), start=mark)

    def test_caller_hanging_up_during_a_wait_ends_the_run_with_1(self):
        self.start()
        self.reach_menu()
        self.caller.close()
        # The door notices at its next wake-up; the wait only bounds a hang.
        self.assertEqual(self.door.wait(timeout=10), 1)

    def test_caller_hanging_up_inside_an_escape_sequence_ends_the_run_with_1(self):
        self.start()
        self.reach_menu()
        self.caller.send(b"\x1b[1;")
        self.caller.close()
        self.assertEqual(self.door.wait(timeout=10), 1)

    def test_esc_bracket_alone_does_not_hold_the_door(self):
        self.start()
        self.reach_welcome()
        mark = self.caller.mark()
        # ESC "[" and nothing more: after its wait it is one ESC, the welcome's
        # "any key", and the menu follows.
        self.caller.send(b"\x1b[")
        self.caller.recv_until(menu_marker(self.board), start=mark, timeout=10)
        # The same at the menu: a B sent after the wait is the key B, not the
        # end of a cursor-down sequence.
        self.caller.send(b"\x1b[")
        time.sleep(1.5)
        mark = self.caller.mark()
        self.caller.send(b"B")
        self.caller.recv_until(BACK_TEXT, start=mark)
        self.caller.send(b" ")
        self.assertEqual(self.door.wait(timeout=10), 0)

    def test_client_cursor_keys_and_anti_idle_choose_nothing_at_the_menu(self):
        self.start()
        self.reach_menu()
        mark = self.caller.mark()
        # Cursor keys in both forms, a modified arrow and a function key carry
        # the menu letters B and H; none of them may act as one.
        self.caller.send(b"\x1bOB\x1b[B\x1b[1;5B\x1b[1;2H\x1b[15~\x1b[4~")
        got = self.caller.recv_for(1.5)[mark:]
        self.assertNotIn(BACK_TEXT, got)
        self.assertTrue(self.door.running())
        self.caller.send(b"b")
        self.caller.recv_until(BACK_TEXT, start=mark)
        self.caller.send(b" ")
        self.assertEqual(self.door.wait(timeout=10), 0)

    def test_ending_signals_end_the_run_with_1(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                door = self.start()
                self.reach_menu()
                door.signal(sig)
                self.assertEqual(door.wait(timeout=10), 1)
                self.caller.close()

    def test_idle_limit_ends_the_run_with_4(self):
        self.start(faketime=FAST_CLOCK)
        self.reach_menu()
        # 180 s of the door's clock, a few seconds of ours.
        self.assertEqual(self.door.wait(timeout=30), 4)

    def test_time_limit_ends_the_run_with_3_and_says_so(self):
        self.start(minutes=2, faketime=FAST_CLOCK)
        self.reach_menu()
        # A caller who keeps typing is never idle, but the time still runs out.
        deadline = time.monotonic() + 30
        while self.door.running() and time.monotonic() < deadline:
            try:
                self.caller.send(b"x")
            except OSError:
                break
            self.caller.recv_for(0.2)
        self.assertEqual(self.door.wait(timeout=10), 3)
        self.caller.recv_for(0.5)
        self.assertIn(TIME_UP_TEXT, self.caller.received)


if __name__ == "__main__":
    unittest.main()
