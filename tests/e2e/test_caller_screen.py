"""A VT caller sees the sysop's picture: the real door on the sample board in
a private tmux server (the sysop's 80 x 25 screen), a TCP caller on
127.0.0.1 with MARIGOLD_CALLER_TERM=vt. Everything the caller receives goes
into libvterm at 80 x 24; at each screen its rows must read as rows 1 to 24
of the sysop's screen, and nothing the caller gets may make a terminal
answer. A UTF-8 terminal shows the very characters of the sysop's screen. A
byte-cell Big5 terminal must get only whole Big5 characters; it shows CP437
graphics as look-alikes, so there each row's Chinese and ASCII words are
compared (the exact cells of both charsets are caller_view_test's)."""
import re
import time
import unittest

import harness

BYTE_CELL = 0xE000


def byte_cells(stream):
    """A byte-cell Big5 terminal (PCManX) keeps one byte per column: each
    byte 80h-FFh goes to libvterm as a one-column private character."""
    return b"".join(chr(BYTE_CELL + b).encode("utf-8") if b >= 0x80 else bytes([b]) for b in stream)


class VtScreen(harness.CallerScreen):
    """libvterm's rows as text, a wide character once (as tmux prints it)."""

    def row_text(self, row, big5=False):
        """With big5, byte cells are paired left to right as a Big5 terminal
        pairs them; a byte that forms no character fails the test."""
        out = []
        col = 0
        while col < self.cols:
            cell = self._cell(row, col)
            code = cell.chars[0]
            if big5 and BYTE_CELL + 0x80 <= code <= BYTE_CELL + 0xFF:
                trail = self._cell(row, col + 1).chars[0] if col + 1 < self.cols else 0
                pair = bytes([code - BYTE_CELL, trail - BYTE_CELL if trail >= BYTE_CELL else trail])
                out.append(pair.decode("cp950"))
                col += 2
                continue
            out.append(chr(code) if 0 < code < 0x110000 else " ")
            col += 2 if ord(cell.width) == 2 else 1
        return "".join(out).rstrip()


class CallerSeesTheSysopsScreen(unittest.TestCase):
    charset = "utf8"

    def setUp(self):
        board = harness.Board(sample=True, baud=38400)
        self.addCleanup(board.cleanup)
        self.door = harness.TmuxDoor(board, env={
            "MARIGOLD_CALLER_TERM": "vt", "MARIGOLD_CALLER_CHARSET": self.charset, "MARIGOLD_TELNET": "off",
            "TZ": "UTC"})
        self.addCleanup(self.door.close)
        self.assertIsNotNone(self.door.caller, "the door never called")
        self.caller = self.door.caller

    def caller_screen(self):
        screen = VtScreen(utf8=True)
        received = self.caller.received
        screen.feed(received if self.charset == "utf8" else byte_cells(received))
        return screen

    def compared(self, row):
        """A row as compared: as it is for UTF-8. A Big5 terminal shows the
        CP437 graphics as look-alikes and every Big5 character two columns
        wide, so there the row's Chinese characters and its ASCII words (of
        two or more letters or digits) are compared, in order; the exact
        cells are the unit test's."""
        if self.charset == "utf8":
            return row.rstrip()
        return " ".join(re.findall(r"[A-Za-z0-9]{2,}|[\u3400-\u9fff\uf900-\ufaff]", row))

    def caller_rows(self):
        screen = self.caller_screen()
        return [self.compared(screen.row_text(r, self.charset == "big5")) for r in range(24)]

    def sysop_rows(self):
        return self.door.screen()[:24]

    def expect_same(self, showing, what):
        """Waits until both screens show `showing` and agree, up to 10 s."""
        for _ in range(100):
            self.caller.recv_for(0.1)
            caller, shown = self.caller_rows(), self.sysop_rows()
            sysop = [self.compared(row) for row in shown]
            if caller == sysop and any(showing in row for row in shown):
                break
        diff = ["%2d sysop : %s\n   caller: %s" % (n + 1, s, c)
                for n, (s, c) in enumerate(zip(sysop, caller)) if s != c]
        self.assertTrue(any(showing in row for row in shown), "%s: the sysop's screen never showed %r:\n%s"
                        % (what, showing, "\n".join(shown)))
        self.assertEqual(diff, [], "%s: the screens differ:\n%s" % (what, "\n".join(diff)))
        self.assertNotIn(b"\x05", self.caller.received)
        self.assertNotIn(b"\x1b[6n", self.caller.received)
        self.assertNotIn(b"\x1b[c", self.caller.received)

    def test_welcome_menu_composer_and_the_note(self):
        self.expect_same("Pinwall", "welcome")
        self.caller.send(b" ")
        self.expect_same("[R]", "menu")
        self.caller.send(b"W")
        self.expect_same("1->", "composer")
        self.caller.send(b"Hello\r")
        self.caller.send(b"first line, typed")
        self.expect_same("first line, typed", "composer with a line typed")
        self.assertEqual(self.caller_screen().cursor(), self.door.cursor(), "the cursor in the field")
        self.caller.send(b"\x08\x08\x08\x08\x08\x08")
        self.expect_same("first line,", "after six backspaces")
        self.caller.send(b"\r" * 9)
        self.expect_same("(Y/N)", "save question")
        self.caller.send(b"Y")
        self.caller.recv_for(0.3)
        self.caller.send(b"3")
        self.expect_same("[R]", "menu after saving")
        self.caller.send(b"R")
        self.expect_same("Hello", "the note read back")
        self.caller.send(b" ")
        self.expect_same("[R]", "menu after the note")


class Big5CallerSeesTheSysopsScreen(CallerSeesTheSysopsScreen):
    charset = "big5"


class SlowLineGetsTheSameBytes(unittest.TestCase):
    """A door file rate of 2400 paces the output, not the picture: a VT
    caller at 2400 bps gets the bytes a caller at 9600 gets, within a few per
    cent, and ends with the same screen; the composer's header, all of it
    paced text, takes at least 4 ms a byte it sends."""

    STEPS = ((b" ", "menu"), (b"W", "composer"), (b"Hello\r", "heading"), (b"typed line", "text"),
             (b"\x08\x08\x08", "backspaces"), (b"\r" * 9, "save question"), (b"Y", "colours"),
             (b"3", "menu after saving"))

    def call(self, baud, charset):
        """The bytes of each step, the time the composer took, the last screen."""
        board = harness.Board(sample=True, baud=baud)
        self.addCleanup(board.cleanup)
        door = harness.Door(board, env={"MARIGOLD_CALLER_TERM": "vt", "MARIGOLD_CALLER_CHARSET": charset})
        self.addCleanup(door.kill)
        caller = door.caller
        self.assertIsNotNone(caller, "the door never called")
        steps = {"welcome": self.settle(caller)[0]}
        composer_took = None
        for keys, name in self.STEPS:
            mark = caller.mark()
            caller.send(keys)
            sent, took = self.settle(caller)
            steps[name] = sent - mark
            if name == "composer":
                composer_took = took
        screen = VtScreen(utf8=True)
        screen.feed(caller.received if charset == "utf8" else byte_cells(caller.received))
        return steps, composer_took, [screen.row_text(r) for r in range(24)]

    @staticmethod
    def settle(caller, quiet=0.4):
        """Reads until nothing comes for `quiet` seconds: the bytes so far and
        the time from now to the last of them."""
        start = time.monotonic()
        last = start
        while caller._read_some(quiet):
            last = time.monotonic()
        return caller.mark(), last - start

    def test_2400_bps_gets_the_bytes_of_9600_at_its_pace(self):
        for charset in ("utf8", "big5"):
            with self.subTest(charset=charset):
                fast, _, fast_screen = self.call(9600, charset)
                slow, composer_took, slow_screen = self.call(2400, charset)
                self.assertLessEqual(abs(sum(slow.values()) - sum(fast.values())), 0.05 * sum(fast.values()),
                                     "2400: %s\n9600: %s" % (slow, fast))
                self.assertEqual(slow_screen, fast_screen)
                self.assertGreaterEqual(composer_took, slow["composer"] * 0.004 * 0.9, slow)


if __name__ == "__main__":
    unittest.main()
