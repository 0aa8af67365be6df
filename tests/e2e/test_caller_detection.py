"""Callers of every kind, typing at once, on the real binary with the
profile left to the door: a silent client (PCManX without telnet), VT
terminals in UTF-8 and in Big5 and a DOS-dialect terminal. The first screen
does not wait for answers that never come; every key typed while the
terminal is asked reaches the door in order; answers that come after the
first screen, or split over a second, are taken as answers (the caller's
screen is drawn again in the profile they show) and never as keys. The
door's trace says what it waited and what it chose.

A DOS-dialect terminal that reads UTF-8 gets the door's own byte stream with
its Big5 and CP437 as UTF-8: its screen shows, cell for cell, what a Big5
terminal shows for the stream as it is."""
import os
import re
import signal
import socket
import subprocess
import time
import unittest

import harness
from harness import Board, Caller, CallerScreen, Door
from test_caller_screen import byte_cells
from test_guards import listening

PROBE = b"\x1b[6n"
AUTO = {"MARIGOLD_CALLER_TERM": "auto", "MARIGOLD_CALLER_CHARSET": "auto", "MARIGOLD_TELNET": "off"}
WELCOME_END = "請按任一鍵繼續"
# The keys of a whole call after the first: write a note headed "Hi" with
# nine empty lines, save it in colour 9, back to the board, any key.
CALL_KEYS = b"wHi\r" + b"\r" * 9 + b"\r" + b"y" + b"9" + b"b" + b" "
# Waiting longer than this for answers is the second-long wait of old.
OLD_WAIT_MS = 1000


class Client:
    def __init__(self, name, answers, term, charset, late=False):
        self.name, self.answers, self.term, self.charset, self.late = name, answers, term, charset, late


CLIENTS = [
    Client("PCManX: answers nothing", [], "vt", "big5"),
    Client("VT/UTF-8 (xterm, PuTTY)", [b"\x1b[5;10R", b"\x1b[1;5R"], "vt", "utf8"),
    Client("VT/Big5", [b"\x1b[5;10R", b"\x1b[1;7R"], "vt", "big5"),
    Client("DOS dialect", [b"\x1b[1;1R", b"\x1b[1;7R"], "ansi-bbs", "big5"),
    Client("VT/UTF-8 answering after the first screen", [b"\x1b[5;10R", b"\x1b[1;5R"], "vt", "utf8", late=True),
    Client("DOS dialect answering after the first screen", [b"\x1b[1;1R", b"\x1b[1;7R"], "ansi-bbs", "big5",
           late=True),
]


def trace_profiles(text):
    """Every profile the trace names, in order: the one chosen for the first
    screen, then each change."""
    return re.findall(r"terminal (ansi-bbs|vt), text (big5|utf8)", text)


def first_screen_wait(text):
    found = re.search(r"first screen after (\d+) ms of waiting", text)
    return int(found.group(1)) if found else None


class Detection(unittest.TestCase):
    def start(self, env):
        board = Board(sample=True, baud=38400)
        self.addCleanup(board.cleanup)
        door = Door(board, env=dict(env, MARIGOLD_TRACE=board.path("trace.txt")))
        self.addCleanup(door.kill)
        self.assertIsNotNone(door.caller, "the door never connected")
        return board, door

    def finish(self, board, door):
        self.assertEqual(door.wait(), 0)
        note = board.read("NOTE.ANS")
        self.assertIn(b"\r\n\r  \x1b[0m" + b"Hi" + b"\r\n\r\r\n\r" + b"  \r\n\r" * 9, note)
        for piece in (b"5;10", b"1;7", b"1;5", b"1;1"):
            self.assertNotIn(piece, note)
        return board.read("trace.txt").decode("big5", "replace")

    def call(self, client):
        board, door = self.start(AUTO)
        c = door.caller
        connected = time.monotonic()
        if not client.late:
            # The first key the moment the line is up, before the probes.
            c.send(b" ")
        c.recv_until(PROBE)
        probed = time.monotonic()
        if client.late:
            c.recv_until(WELCOME_END.encode("big5"))
            mark = c.mark()
        c.send(b"".join(client.answers))
        if client.late:
            # Drawn again for what the answers show, with no key pressed.
            c.recv_until(WELCOME_END.encode("utf-8" if client.charset == "utf8" else "big5"), start=mark)
            if client.charset == "utf8":
                shown = [CallerScreen(c.received, utf8=True).text(r) for r in range(24)]
                self.assertTrue(any(WELCOME_END in row for row in shown), "\n".join(shown))
            c.send(b" ")
            if client.term == "ansi-bbs":
                # From then on the door's bytes go as they are.
                c.recv_until(board.read("PWLTOP.ANS")[-200:], start=mark)
        c.send(CALL_KEYS)
        trace = self.finish(board, door)
        print("\n%s: probe %.0f ms after connecting; trace: %s" % (
            client.name, (probed - connected) * 1000, "; ".join(re.findall(r"caller profile: .*", trace))))
        self.assertEqual(trace_profiles(trace)[-1], (client.term, client.charset), trace)
        waited = first_screen_wait(trace)
        self.assertIsNotNone(waited, trace)
        self.assertLess(waited, OLD_WAIT_MS, trace)
        if client.late:
            self.assertEqual(trace_profiles(trace)[0], ("vt", "big5"), "the first screen for every dialect")

    def test_clients_typing_at_once(self):
        for client in CLIENTS:
            with self.subTest(client=client.name):
                self.call(client)

    def test_late_split_report_never_becomes_keys(self):
        """The charset report of a DOS-dialect terminal split as a slow line
        splits it: ESC 1.3 s after the call began, the rest at 1.9 s. The
        door's bytes go as they are, so each showing of the menu and of the
        note can be counted: a report taken for keys would dismiss the
        welcome (ESC) and open the note (R) on its own."""
        board, door = self.start({"MARIGOLD_CALLER_TERM": "ansi-bbs", "MARIGOLD_CALLER_CHARSET": "auto",
                                  "MARIGOLD_TELNET": "off"})
        c = door.caller
        began = time.monotonic()
        c.recv_until(PROBE)
        welcome = board.read("PWLWEL.ANS")
        c.recv_until(welcome)
        time.sleep(max(0.0, began + 1.3 - time.monotonic()))
        c.send(b"\x1b")
        time.sleep(max(0.0, began + 1.9 - time.monotonic()))
        c.send(b"[1;7R")
        menu = "請選擇 (R/W/H/B)".encode("big5")
        c.recv_for(0.3)
        self.assertNotIn(menu, c.received, "the welcome went without a key")
        # Welcome, menu, read the note, menu, back, any key.
        for key, shows in ((b" ", menu), (b"r", None), (b" ", menu), (b"b", "請按任一鍵回到".encode("big5"))):
            mark = c.mark()
            c.send(key)
            if shows:
                c.recv_until(shows, start=mark)
            else:
                c.recv_for(0.3)
        c.send(b" ")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(c.received.count(menu), 2)
        self.assertEqual(c.received.count(welcome), 1)
        trace = board.read("trace.txt").decode("big5", "replace")
        self.assertEqual(trace_profiles(trace)[-1], ("ansi-bbs", "big5"), trace)


MENU = "請選擇 (R/W/H/B)".encode("big5")
BACK_TO_BOARD = "請按任一鍵回到".encode("big5")


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def leave(test, door, c):
    """Back to the board from the menu, and the door ends normally."""
    mark = c.mark()
    c.send(b"b")
    c.recv_until(BACK_TO_BOARD, start=mark)
    c.send(b" ")
    test.assertEqual(door.wait(), 0)


class FirstBytes(unittest.TestCase):
    """What a caller sends the moment it connects, before the door has taken
    the connection, is the caller's first key. The door listening for its
    caller is stopped while the caller connects and types, so the key is on
    the line before the door accepts it, on every run."""

    def test_a_key_sent_on_connecting_is_kept(self):
        board = Board(sample=True, baud=38400)
        self.addCleanup(board.cleanup)
        port = harness.unused_port()
        door = Door(board, link="listen:%d" % port, env=AUTO)
        self.addCleanup(door.kill)
        deadline = time.monotonic() + 10
        while not listening(port):
            self.assertTrue(door.running() and time.monotonic() < deadline, "the door never listened")
            time.sleep(0.02)
        door.signal(signal.SIGSTOP)
        while process_state(door.proc.pid) != "T":
            self.assertLess(time.monotonic(), deadline, "the door never stopped")
            time.sleep(0.01)
        c = Caller(socket.create_connection(("127.0.0.1", port)))
        self.addCleanup(c.close)
        c.send(b" ")
        door.signal(signal.SIGCONT)
        c.recv_until(PROBE)
        c.send(b"\x1b[5;10R\x1b[1;7R")  # a VT/Big5 terminal
        # The key dismissed the welcome: the menu comes with no other key.
        c.recv_until(MENU)
        leave(self, door, c)


class FirstBytesOnAHandedOverLine(unittest.TestCase):
    """A line the board hands over may hold what was typed for the board
    before the door started: that is dropped as the line opens."""

    def test_a_key_typed_for_the_board_is_dropped(self):
        board = Board(sample=True, baud=38400)
        self.addCleanup(board.cleanup)
        door_end, caller_end = socket.socketpair()
        caller_end.sendall(b" ")  # before the door runs
        proc = subprocess.Popen([harness.BIN], cwd=board.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=harness.door_env("fd:%d" % door_end.fileno()),
                                pass_fds=(door_end.fileno(),))
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        door_end.close()
        c = Caller(caller_end)
        self.addCleanup(c.close)
        c.recv_until(WELCOME_END.encode("big5"))
        # "r" dismisses the welcome; had the board's key been kept, it
        # would open the note and the space after it show the menu again.
        c.send(b"r")
        c.recv_until(MENU)
        c.send(b" ")
        mark = c.mark()
        c.send(b"b")
        c.recv_until(BACK_TO_BOARD, start=mark)
        c.send(b" ")
        self.assertEqual(proc.wait(timeout=10), 0)
        self.assertEqual(c.received.count(MENU), 1)


class ReportAfterTheTelnetTerminalType(unittest.TestCase):
    """A telnet client names its terminal as soon as it is asked (Debian
    telnet answers for its terminal itself), which decides the profile with
    the charset set; the terminal's cursor report comes later, split. It is
    still taken out: taken for keys, its ESC would dismiss the welcome and
    its R open the note, and the menu would be shown once more."""

    def test_report_is_never_keys(self):
        board = Board(sample=True, baud=38400)
        self.addCleanup(board.cleanup)
        door = Door(board, env={"MARIGOLD_CALLER_TERM": "auto", "MARIGOLD_CALLER_CHARSET": "big5",
                                "MARIGOLD_TELNET": "on", "MARIGOLD_TRACE": board.path("trace.txt")})
        self.addCleanup(door.kill)
        c = door.caller
        self.assertIsNotNone(c, "the door never connected")
        c.recv_until(PROBE)
        # The offer and the name in one write, read at once: the door's
        # request for the name, sent when it reads the offer, shows that it
        # has read the name with it.
        c.send(b"\xff\xfb\x18" + b"\xff\xfa\x18\x00ansi-bbs\xff\xf0")
        c.recv_until(b"\xff\xfa\x18\x01\xff\xf0")
        c.recv_until(WELCOME_END.encode("big5"))
        time.sleep(0.3)
        c.send(b"\x1b")
        time.sleep(0.3)
        c.send(b"[5;10R")
        for key, shows in ((b" ", MENU), (b"r", None), (b" ", MENU)):
            mark = c.mark()
            c.send(key)
            if shows:
                c.recv_until(shows, start=mark)
            else:
                c.recv_for(0.3)
        leave(self, door, c)
        self.assertEqual(c.received.count(MENU), 2)
        trace = board.read("trace.txt").decode("big5", "replace")
        self.assertEqual(trace_profiles(trace)[-1], ("ansi-bbs", "big5"), trace)


# ---- ansi-bbs with utf8 ---------------------------------------------------

def big5_terminal_cells(stream):
    """What a Big5 terminal shows for the stream: byte cells paired left to
    right into Big5 characters, other bytes 80h-FFh its CP437 glyphs. Each
    column: (character, colours); the second column of a pair is None."""
    screen = CallerScreen(byte_cells(stream), utf8=True)
    rows = []
    for r in range(screen.rows):
        row, col = [], 0
        while col < screen.cols:
            code = screen._cell(r, col).chars[0]
            byte = code - 0xE000 if 0xE080 <= code <= 0xE0FF else None
            if byte is not None and 0x81 <= byte <= 0xFE and col + 1 < screen.cols:
                nxt = screen._cell(r, col + 1).chars[0]
                trail = nxt - 0xE000 if 0xE080 <= nxt <= 0xE0FF else nxt
                try:
                    char = bytes([byte, trail]).decode("cp950") if trail < 0x100 else None
                except UnicodeDecodeError:
                    char = None
                if char is not None:
                    row += [(char, colours(screen, r, col)), None]
                    col += 2
                    continue
            char = bytes([byte]).decode("cp437") if byte is not None else (chr(code) if code else " ")
            row.append((char, colours(screen, r, col)))
            col += 1
        rows.append(row)
    return rows


def utf8_terminal_cells(stream):
    screen = CallerScreen(stream, utf8=True)
    return [[(screen.char(r, col) or None, colours(screen, r, col)) for col in range(screen.cols)]
            for r in range(screen.rows)]


def colours(screen, row, col):
    cell = screen._cell(row, col)
    return screen.fg(row, col), screen.bold(row, col), tuple(cell.bg)


class AnsiBbsUtf8(unittest.TestCase):
    """Two calls typing the same: one Big5 DOS-dialect caller, one UTF-8."""

    def start(self, charset):
        board = Board(sample=True, baud=38400)
        self.addCleanup(board.cleanup)
        door = Door(board, env={"MARIGOLD_CALLER_TERM": "ansi-bbs", "MARIGOLD_CALLER_CHARSET": charset})
        self.addCleanup(door.kill)
        self.assertIsNotNone(door.caller, "the door never connected")
        return door

    def test_utf8_caller_sees_the_big5_callers_screens(self):
        big5, utf8 = self.start("big5"), self.start("utf8")
        steps = [
            ("welcome", None, WELCOME_END),
            ("menu", " ", "(R/W/H/B)"),
            ("composer", "w", "1->"),
            ("a heading typed", "金盞花 ok\r", "2->"),
        ]
        for name, typed, shows in steps:
            for door, encoding in ((big5, "big5"), (utf8, "utf-8")):
                mark = door.caller.mark()
                if typed:
                    door.caller.send(typed.encode(encoding))
                door.caller.recv_until(shows.encode(encoding), start=mark)
                door.caller.recv_for(0.2)
            utf8.caller.received.decode("utf-8")  # nothing but UTF-8 on the wire
            want = big5_terminal_cells(big5.caller.received)
            got = utf8_terminal_cells(utf8.caller.received)
            diff = []
            for r in range(24):
                for col in range(80):
                    if want[r][col] is None:
                        continue  # the second column of a pair: the terminal's own
                    if want[r][col] != got[r][col]:
                        diff.append("row %d col %d: big5 %r utf8 %r" % (r + 1, col + 1, want[r][col], got[r][col]))
            self.assertEqual(diff[:10], [], name)


if __name__ == "__main__":
    unittest.main()
