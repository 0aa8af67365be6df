"""Editing the note's heading and lines from a real caller on a 127.0.0.1
link in ANSI emulation: Backspace and 7Fh in the heading, cursor keys sent as
ESC [ sequences, insert typing, DEL at the cursor, the leave keys and the
automatic end in the fields; the note file written afterwards holds the
edited text."""
import os
import unittest

import harness
from harness import Board, Door


def sample_tail(name, size=12):
    """The last bytes of one of the sample board's screen files, as sent."""
    with open(os.path.join(harness.SAMPLE_BOARD, name), "rb") as f:
        data = f.read().split(b"\x1a")[0]
    return data[-size:]


WELCOME_END = sample_tail("PWLWEL.ANS")
MENU_END = sample_tail("PWLTOP.ANS")
COLOURS_END = sample_tail("PWLCHS.ANS")
with open(os.path.join(harness.SAMPLE_BOARD, "PINWAL.DAT"), "rb") as f:
    PINWAL_LINES = f.read().split(b"\r\n")
NOTE_NAME = PINWAL_LINES[0].split()[0].decode()
SAVE_QUESTION = PINWAL_LINES[5]

HOME, END, LEFT, RIGHT, UP, DOWN = (b"\x1b[H", b"\x1b[K", b"\x1b[D", b"\x1b[C", b"\x1b[A",
                                    b"\x1b[B")
EDIT_COLOUR = b"\x1b[0;1;44;36m"  # attribute 1Bh, light cyan on blue
DONE_COLOUR = b"\x1b[0;0;40;36m"  # attribute 03h, cyan on black
FIRST_FIELD_ROW = 8  # 0-based; the nine fields sit at column 4, 74 wide


def field_at(k):
    """The cursor placed on the first cell of text line k (0-based)."""
    return b"\x1b[%d;5H" % (FIRST_FIELD_ROW + k + 1)


def window(k, text):
    return field_at(k) + EDIT_COLOUR + text.ljust(74)


class FieldEditing(unittest.TestCase):
    def setUp(self):
        # A fast line: no pause per byte, so the many redraws go out at once.
        self.board = Board(sample=True, baud=38400)
        self.addCleanup(self.board.cleanup)
        self.door = Door(self.board, env={"TZ": "UTC"})
        self.addCleanup(self.door.kill)
        self.c = self.door.caller
        self.assertIsNotNone(self.c, "the door never connected")

    def open_field(self, k):
        """Waits until text line k is drawn empty and ready for keys."""
        self.c.recv_until(window(k, b""), start=self.start)

    def test_edit_keys_from_a_socket_caller_shape_the_saved_note(self):
        c = self.c
        c.recv_until(WELCOME_END)
        c.send(b" ")
        c.recv_until(MENU_END)
        self.start = c.mark()
        c.send(b"W")

        # Heading: 7Fh and Backspace both erase; the 15th byte is not taken.
        c.recv_until(b"\n\r1->", start=self.start)
        heading_at = c.mark()
        c.send(b"Notxx\x7f\x08es!" + b"0123456789" + b"\r")
        self.open_field(0)
        self.assertIn(b"Notxx\b \b\b \bes!01234567", c.received[heading_at:])
        self.assertNotIn(b"012345678", c.received[heading_at:])

        # Line 1: "world", Home, insert "Hello " before it, End, "!".
        mark = c.mark()
        c.send(b"world" + HOME)
        c.recv_until(window(0, b"world"), start=mark)
        c.send(b"Hello " + END + b"!\r")
        self.open_field(1)
        self.assertIn(field_at(0) + DONE_COLOUR + b"Hello world!".ljust(74), c.received[mark:])

        # Line 2: Left x3 onto "d", DEL deletes it, Right, Backspace erases
        # "e", X is inserted; Down leaves for the next line.
        mark = c.mark()
        c.send(b"abcdef" + LEFT * 3 + b"\x7f" + RIGHT + b"\x08X" + DOWN)
        self.open_field(2)
        # DEL redrew only from the cursor: cell 3 onward.
        self.assertIn(b"\x1b[10;8H" + EDIT_COLOUR + b"ef".ljust(71), c.received[mark:])

        # Line 3: Up leaves too (the composer goes on all the same).
        c.send(b"up" + UP)
        self.open_field(3)

        # Line 4: 74 bytes with Big5 in them end the field by themselves;
        # the window never scrolls, so it is never redrawn from a later byte.
        full = "金盞花".encode("big5") + b"=" * 68
        self.assertEqual(len(full), 74)
        mark = c.mark()
        c.send(full)
        self.open_field(4)
        self.assertIn(field_at(3) + DONE_COLOUR + full, c.received[mark:])

        for k in range(4, 9):
            c.send(b"\r")
            if k < 8:
                self.open_field(k + 1)
        c.recv_until(SAVE_QUESTION, start=self.start)
        c.send(b"y")
        c.recv_until(COLOURS_END, start=self.start)
        c.send(b"2")
        c.recv_until(b"Savin' your message ...", start=self.start)
        c.recv_until(MENU_END, start=self.start)

        mark = c.mark()
        c.send(b"B")
        c.recv_until(PINWAL_LINES[1], start=mark)  # the board's name on the way back
        c.send(b" ")
        self.assertEqual(self.door.wait(), 0)

        note = self.board.read(NOTE_NAME)
        self.assertIn(b"Notes!01234567\r\n\r", note)
        lines = [b"Hello world!", b"abcXf", b"up", full, b"", b"", b"", b"", b""]
        self.assertIn(b"".join(b"  " + line + b"\r\n\r" for line in lines), note)


if __name__ == "__main__":
    unittest.main()
