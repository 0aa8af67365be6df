"""A caller on a UTF-8 VT terminal (PuTTY, xterm) writing a note on the real
binary: Chinese typed in UTF-8 is stored as the same Big5 a Big5 caller
stores, a character Big5 lacks is dropped, one 7Fh (the terminal's
Backspace) erases a whole Chinese character, Left steps over one, and
ESC [ 3 ~ deletes one."""
import time
import unittest

import harness
from harness import Board, CallerScreen, Door

VT_UTF8 = {"TZ": "UTC", "MARIGOLD_CALLER_TERM": "vt", "MARIGOLD_CALLER_CHARSET": "utf8"}
BACKSPACE, DELETE, LEFT, HOME = b"\x7f", b"\x1b[3~", b"\x1b[D", b"\x1b[H"


def screen_rows(received):
    """The rows a UTF-8 VT terminal shows for what it received."""
    screen = CallerScreen(received, utf8=True)
    rows = []
    for r in range(screen.rows):
        chars = (screen._cell(r, c).chars[0] for c in range(screen.cols))
        rows.append("".join(chr(ch) if 0 < ch < 0x110000 else " " for ch in chars if ch != 0xFFFFFFFF))
    return rows


class Utf8Caller(unittest.TestCase):
    def setUp(self):
        self.board = Board(sample=True, baud=38400)
        self.addCleanup(self.board.cleanup)
        self.door = Door(self.board, env=VT_UTF8)
        self.addCleanup(self.door.kill)
        self.c = self.door.caller
        self.assertIsNotNone(self.c, "the door never connected")

    def wait_text(self, text, start, timeout=10.0):
        """Until `text` shows after offset `start`: as the Big5 stream's own
        bytes, as UTF-8, or on the terminal's screen."""
        deadline = time.monotonic() + timeout
        wanted = (text.encode("big5"), text.encode("utf-8"))
        while True:
            got = self.c.received[start:]
            if any(w in got for w in wanted) or any(text in row for row in screen_rows(self.c.received)):
                return
            if time.monotonic() > deadline or self.c.closed:
                raise AssertionError("caller never saw %r; got %r" % (text, got[-300:]))
            self.c.recv_for(0.05)

    def test_utf8_typing_is_stored_as_big5_and_edited_by_whole_characters(self):
        c = self.c
        self.wait_text("請按任一鍵繼續", 0)
        c.send(b" ")
        mark = c.mark()
        self.wait_text("(R/W/H/B)", mark)
        mark = c.mark()
        c.send(b"W")
        self.wait_text("1->", mark)

        # Heading: 金盞花 and an emoji (no Big5 form), one Backspace after 花
        # erases it whole, then "!".
        mark = c.mark()
        c.send("金盞花😀".encode() + BACKSPACE + b"!\r")
        self.wait_text("2->", mark)

        # Line 1: "a中文b", Left over b and over 文, Backspace erases 中;
        # Home, ESC [ 3 ~ deletes "a".
        mark = c.mark()
        c.send("a中文b".encode() + LEFT + LEFT + BACKSPACE + HOME + DELETE + b"\r")
        self.wait_text("3->", mark)

        mark = c.mark()
        c.send(b"\r" * 8)
        self.wait_text("(Y/N)", mark)
        c.send(b"y")
        self.wait_text("1 到 8", mark)
        c.send(b"2")
        # "Savin' your message ..." is cleared again before the door waits,
        # so a VT caller, who gets the picture at each wait, never sees it.
        mark = c.mark()
        self.wait_text("(R/W/H/B)", mark)
        c.send(b"B")
        self.wait_text("請按任一鍵回到", mark)
        c.send(b" ")
        self.assertEqual(self.door.wait(), 0)

        note_name = self.board.read("PINWAL.DAT").split(b"\r\n")[0].split()[0].decode()
        note = self.board.read(note_name)
        self.assertIn("金盞!".encode("big5") + b"\r\n\r", note)
        self.assertIn(b"  " + "文b".encode("big5") + b"\r\n\r", note)
        # Nothing of the UTF-8 bytes, nor half a character, reached the note.
        for typed in ("金", "盞", "花", "中", "文", "😀"):
            self.assertNotIn(typed.encode(), note)
        self.assertNotIn("中".encode("big5"), note)


if __name__ == "__main__":
    unittest.main()
