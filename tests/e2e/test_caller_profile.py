"""The caller's profile chosen at start on the real binary: simulated
clients answer the door's cursor probes (or never do); the sysop's status
page shows what was chosen, and no answer byte becomes a key or reaches
the note. The sysop's screen (tmux) is the clock of the call, so the test
does not depend on how the chosen profile draws the caller's screen."""
import time
import unittest

from harness import Board, TmuxDoor

PROBE = b"\x1b[6n"
HEADING = b"Hi there"


class Client:
    def __init__(self, name, answers, profile):
        self.name, self.answers, self.profile = name, answers, profile


CLIENTS = [
    Client("VT/Big5", [b"\x1b[5;10R", b"\x1b[1;7R"], "終端機: vt  字集: big5"),
    Client("VT/UTF-8", [b"\x1b[5;10R", b"\x1b[1;5R"], "終端機: vt  字集: utf8"),
    Client("DOS dialect", [b"\x1b[1;1R", b"\x1b[1;7R"], "終端機: ansi-bbs  字集: big5"),
    Client("never answers (PCManX without telnet)", [], "終端機: vt  字集: big5"),
]


class ProfileDetection(unittest.TestCase):
    def call(self, client):
        board = Board(sample=True, baud=38400)
        self.addCleanup(board.cleanup)
        door = TmuxDoor(board, env={"MARIGOLD_CALLER_TERM": "auto", "MARIGOLD_CALLER_CHARSET": "auto"})
        self.addCleanup(door.close)
        c = door.caller
        self.assertIsNotNone(c)
        if client.answers:
            c.recv_until(PROBE)
            c.recv_until(PROBE, start=c.received.find(PROBE) + 1)
            # Both answers, and a cursor key's worth of the same shape.
            c.send(b"".join(client.answers))
        door.wait_screen("F8:")
        door.keys("F7")
        door.wait_screen(client.profile)
        door.keys("F1")
        # The welcome screen waits for a key: no answer counted as one.
        door.wait_screen("請按任一鍵繼續")
        time.sleep(0.2)
        self.assertFalse(any("請選擇" in row for row in door.screen()))
        c.send(b" ")
        door.wait_screen("請選擇 (R/W/H/B)")
        c.send(b"w")
        door.wait_screen("1->")
        c.send(HEADING + b"\r")
        for n in range(2, 10):
            door.wait_screen("%d->" % n)
            c.send(b"\r")
        door.wait_screen("10>")
        c.send(b"\r")
        door.wait_screen("要儲存這則留言嗎")
        c.send(b"y")
        door.wait_screen("1 到 8")
        c.send(b"9")
        door.wait_screen("請選擇 (R/W/H/B)")
        c.send(b"b")
        time.sleep(0.3)
        c.send(b" ")
        self.assertEqual(door.wait(), 0)
        note = board.read("NOTE.ANS")
        self.assertIn(b"\r\n\r  \x1b[0m" + HEADING + b"\r\n\r\r\n\r" + b"  \r\n\r" * 9, note)
        for piece in (b"5;10", b"1;7", b"1;5", b"1;1"):
            self.assertNotIn(piece, note)

    def test_clients(self):
        for client in CLIENTS:
            with self.subTest(client=client.name):
                self.call(client)


if __name__ == "__main__":
    unittest.main()
