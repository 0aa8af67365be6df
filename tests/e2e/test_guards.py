"""The door's guards and key waits seen from outside: a caller who leaves, an
unfinished escape sequence, the system's ending signals, the idle limit and
the time limit, each on the real binary with a caller on 127.0.0.1."""
import os
import signal
import socket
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
WELCOME_END = "請按任一鍵繼續".encode("big5")
MENU_PROMPT = "請選擇 (R/W/H/B): ".encode("big5")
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


def listening(port):
    """Whether something listens on 127.0.0.1:port (IPv4)."""
    with open("/proc/net/tcp") as f:
        rows = [line.split() for line in f.readlines()[1:]]
    return any(r[1] == "0100007F:%04X" % port and r[3] == "0A" for r in rows)


class ListenerClockTest(unittest.TestCase):
    """The door's own listener waits for its caller: the call's clocks (time
    used, the idle guard) start when the caller connects. The door's clock
    is a file the test sets (libfaketime), standing still in between, and a
    key from the caller makes the door look at its guards."""

    START = 1767225600  # 2026-01-01 00:00:00 UTC

    def set_clock(self, seconds):
        with open(self.clock_file, "w") as f:
            f.write(time.strftime("%Y-%m-%d %H:%M:%S\n", time.gmtime(self.START + seconds)))

    def call(self, minutes, connect_at):
        board = harness.Board(sample=True, baud=38400, minutes=minutes)
        self.addCleanup(board.cleanup)
        self.clock_file = board.path(".clock")
        self.set_clock(0)
        port = harness.unused_port()
        env = dict(FAST_CLOCK_ENV, TZ="UTC", LD_PRELOAD=harness.faketime_lib(),
                   FAKETIME_TIMESTAMP_FILE=self.clock_file, FAKETIME_NO_CACHE="1",
                   DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")
        door = harness.Door(board, link="listen:%d" % port, env=env)
        self.addCleanup(door.kill)
        deadline = time.monotonic() + 10
        while not listening(port):
            self.assertTrue(door.running() and time.monotonic() < deadline, "the door never listened")
            time.sleep(0.02)
        # Nobody has called yet; the clock moves on before the caller comes.
        self.set_clock(connect_at)
        caller = harness.Caller(socket.create_connection(("127.0.0.1", port)))
        self.addCleanup(caller.close)
        caller.recv_until(WELCOME_END)
        return door, caller

    def test_call_time_and_idle_guard_start_when_the_caller_connects(self):
        # (minutes, when the caller connects, steps): each step sets the
        # clock to that many seconds after the connection and sends a key;
        # the door answers with the menu, or ends with the exit code.
        cases = [
            ("a minute, caller after 20 s", 1, 20, [(55, b" ", MENU_PROMPT), (61, b"x", 3)]),
            ("idle guard, caller after 200 s", 60, 200, [(170, b" ", MENU_PROMPT), (170 + 181, b"x", 4)]),
        ]
        for name, minutes, connect_at, steps in cases:
            with self.subTest(name):
                door, caller = self.call(minutes, connect_at)
                for after, key, expect in steps:
                    self.set_clock(connect_at + after)
                    mark = caller.mark()
                    caller.send(key)
                    if isinstance(expect, bytes):
                        caller.recv_until(expect, start=mark)
                    else:
                        self.assertEqual(door.wait(), expect)


if __name__ == "__main__":
    unittest.main()
