"""A VT caller sees the sysop's picture: the real door on the sample board in
a private tmux server (the sysop's 80 x 25 screen), a TCP caller on
127.0.0.1 with MARIGOLD_CALLER_TERM=vt and a UTF-8 terminal. Everything the
caller receives goes into libvterm at 80 x 24; at each screen its rows must
read as rows 1 to 24 of the sysop's screen, and nothing the caller gets may
make a terminal answer."""
import unittest

import harness


class VtScreen(harness.CallerScreen):
    """libvterm's rows as text, a wide character once (as tmux prints it)."""

    def row_text(self, row):
        out = []
        col = 0
        while col < self.cols:
            cell = self._cell(row, col)
            code = cell.chars[0]
            out.append(chr(code) if 0 < code < 0x110000 else " ")
            col += 2 if ord(cell.width) == 2 else 1
        return "".join(out).rstrip()


class CallerSeesTheSysopsScreen(unittest.TestCase):
    def setUp(self):
        board = harness.Board(sample=True, baud=38400)
        self.addCleanup(board.cleanup)
        self.door = harness.TmuxDoor(board, env={
            "MARIGOLD_CALLER_TERM": "vt", "MARIGOLD_CALLER_CHARSET": "utf8", "MARIGOLD_TELNET": "off",
            "TZ": "UTC"})
        self.addCleanup(self.door.close)
        self.assertIsNotNone(self.door.caller, "the door never called")
        self.caller = self.door.caller

    def caller_rows(self):
        screen = VtScreen(utf8=True)
        screen.feed(self.caller.received)
        return [screen.row_text(r) for r in range(24)]

    def sysop_rows(self):
        return [row.rstrip() for row in self.door.screen()[:24]]

    def expect_same(self, showing, what):
        """Waits until both screens show `showing` and agree, up to 10 s."""
        for _ in range(100):
            self.caller.recv_for(0.1)
            caller, sysop = self.caller_rows(), self.sysop_rows()
            if caller == sysop and any(showing in row for row in sysop):
                break
        diff = ["%2d sysop : %s\n   caller: %s" % (n + 1, s, c)
                for n, (s, c) in enumerate(zip(sysop, caller)) if s != c]
        self.assertTrue(any(showing in row for row in sysop), "%s: the sysop's screen never showed %r:\n%s"
                        % (what, showing, "\n".join(sysop)))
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


if __name__ == "__main__":
    unittest.main()
