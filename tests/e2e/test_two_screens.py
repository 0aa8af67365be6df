"""The sysop's screen and the caller's agree after every step of a whole call:
rows 1 to 24 cell by cell, each cell's character and colours, and the
cursor. The real door on the sample board in a private tmux server (the
sysop's screen, read with capture-pane -e), a TCP caller whose bytes go into
libvterm (the caller's terminal). The wall clock stands still (libfaketime
reading a file) and the test moves it: past the first minute while the
caller types the heading, so the status line's minute refresh comes in
between two keys, and past the time limit at the end.

Two callers: a VT terminal in UTF-8 (the door renders its picture for it),
and a DOS-dialect Big5 terminal that gets the door's own bytes. That one is
libvterm with a line feed starting the next line and a clear homing the
cursor, as DOS-dialect terminals do, one column per byte, and a Big5 lead
byte held until the byte after it arrives; its cells read as the sysop's
terminal draws the same bytes (Big5 pairs as their characters, every other
byte its CP437 glyph)."""
import re
import time
import unittest

import harness

# The heading: ASCII, then 中 and 文 in Big5; the first line's text.
HEADING = "Hi中文"
LINE = "line one 中文 ok"
TIME_UP = "對不起, 您今天的時間已用完..."

# CP437's pictures for the control bytes and 7Fh; Python's cp437 codec gives
# them as controls.
CP437_LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def cp437_glyph(byte):
    if byte < 0x20:
        return CP437_LOW[byte]
    if byte == 0x7F:
        return "⌂"
    return bytes([byte]).decode("cp437")


def narrow_pair_fill(ch):
    """The second cell of a Big5 box or block character that a terminal
    draws one column wide, as the sysop's screen draws it."""
    if ch in "─┌└├┬┴┼╓╙╟╥╨╫╭╰":
        return "─"
    if ch in "═╔╚╠╦╩╬╒╘╞╤╧╪":
        return "═"
    if ch in "░▒▓█▀▔▁▂▃▄▅▆▇":
        return ch
    return " "


def big5_character(lead, trail):
    if lead < 0x81 or lead == 0xFF or not (0x40 <= trail <= 0x7E or 0xA1 <= trail <= 0xFE):
        return None
    try:
        ch = bytes([lead, trail]).decode("cp950")
    except UnicodeDecodeError:
        return None
    if len(ch) != 1 or ord(ch) < 0x80 or 0xE000 <= ord(ch) <= 0xF8FF:
        return None
    return ch


BYTE_CELL = 0xE000
# The control bytes a DOS-dialect terminal acts on; it draws every other
# byte below 20h as its CP437 picture.
DOS_CONTROLS = (0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B)


class DosBig5Terminal(harness.CallerScreen):
    """A DOS-dialect Big5 terminal: libvterm, one column per byte (each byte
    80h-FFh a private character), newline mode, ESC [ 2 J homing the
    cursor, a Big5 lead byte at the end of what came held back."""

    def __init__(self, received):
        super().__init__(utf8=True)
        held = self.held_lead(received)
        self.feed(b"\x1b[20h" + self.dos_stream(received[:len(received) - held]))

    def dos_stream(self, stream):
        """The stream as libvterm is to take it: bytes 80h-FFh as private
        characters, a clear followed by a home, and a byte drawn into a
        row's last column followed by the new line a DOS terminal starts at
        once (libvterm waits for the next character; the bottom row's last
        cell waits on a DOS terminal too)."""
        out = []
        row = col = 0
        i = 0
        while i < len(stream):
            b = stream[i]
            if b == 0x1B and stream[i + 1:i + 2] == b"[":
                end = i + 2
                while end < len(stream) and not (0x40 <= stream[end] <= 0x7E):
                    end += 1
                sequence = stream[i:end + 1]
                numbers = [int(n) if n.isdigit() else 0 for n in sequence[2:-1].decode("latin-1").split(";")]
                final = sequence[-1:]
                if final in (b"H", b"f"):
                    row = max(numbers[0], 1) - 1 if len(numbers) > 0 else 0
                    col = max(numbers[1], 1) - 1 if len(numbers) > 1 else 0
                elif final == b"J" and sequence[2:3] == b"2":
                    sequence += b"\x1b[H"
                    row = col = 0
                elif final in (b"A", b"B", b"C", b"D"):
                    n = max(numbers[0], 1) if numbers else 1
                    row += {b"A": -n, b"B": n}.get(final, 0)
                    col += {b"C": n, b"D": -n}.get(final, 0)
                elif final in (b"s", b"u"):
                    raise AssertionError("the test's terminal keeps no saved cursor")
                row, col = min(max(row, 0), self.rows - 1), min(max(col, 0), self.cols - 1)
                out.append(sequence)
                i = end + 1
                continue
            if b == 0x0D:
                col = 0
            elif b == 0x0A:
                row, col = min(row + 1, self.rows - 1), 0
            elif b == 0x08:
                col = max(col - 1, 0)
            elif b == 0x09:
                col = min((col // 8 + 1) * 8, self.cols - 1)
            elif b not in (0x07, 0x0C):
                col += 1
            if b == 0x0C:  # a clear that leaves the cursor where it is
                out.append(b"\x1b[2J")
            elif b >= 0x80 or (b < 0x20 and b not in DOS_CONTROLS):
                out.append(chr(BYTE_CELL + b).encode("utf-8"))
            else:
                out.append(bytes([b]))
            if col == self.cols and row < self.rows - 1:
                out.append(b"\r\n")
                row, col = row + 1, 0
            i += 1
        return b"".join(out)

    @staticmethod
    def held_lead(stream):
        """1 when the stream ends in a lead byte whose second byte is still to come."""
        i = 0
        while i < len(stream):
            b = stream[i]
            if b == 0x1B and stream[i + 1:i + 2] == b"[":
                i += 2
                while i < len(stream) and not (0x40 <= stream[i] <= 0x7E):
                    i += 1
                i += 1
            elif 0x81 <= b <= 0xFE:
                if i + 1 == len(stream):
                    return 1
                i += 2
            else:
                i += 1
        return 0

    def byte_at(self, row, col):
        code = self._cell(row, col).chars[0]
        if BYTE_CELL <= code <= BYTE_CELL + 0xFF:
            return code - BYTE_CELL
        return code if 0 < code < 0x80 else 0x20

    def cells(self):
        """The bytes of each row as the sysop's terminal shows them."""
        rows = []
        for r in range(self.rows):
            row = []
            col = 0
            while col < self.cols:
                look = self.look(r, col)
                b = self.byte_at(r, col)
                ch = big5_character(b, self.byte_at(r, col + 1)) if col + 1 < self.cols else None
                if ch is not None:
                    row += [(ch, look), ("" if harness.cell_width(ch) == 2 else narrow_pair_fill(ch), look)]
                    col += 2
                    continue
                row.append((cp437_glyph(b), look))
                col += 1
            rows.append(row)
        return rows


def comparable(cell):
    """A blank shows only its background, a no-break space is a blank, and
    the right half of a wide character is its left half's."""
    ch, look = cell
    if ch in (" ", "\u00a0"):
        return (" ", look[1])
    if ch == "":
        return ("",)
    return (ch, look)


def differences(sysop, caller):
    out = []
    for r in range(24):
        for c in range(80):
            a, b = comparable(sysop[r][c]), comparable(caller[r][c])
            if a != b:
                out.append("row %d col %d: sysop %r, caller %r" % (r + 1, c + 1, a, b))
    return out


def row_text(cells):
    return "".join(ch for ch, _ in cells).rstrip()


class BothScreensAgree(unittest.TestCase):
    term, charset = "vt", "utf8"

    def setUp(self):
        self.board = harness.Board(sample=True, baud=38400, minutes=3)
        self.addCleanup(self.board.cleanup)
        self.clock = harness.FrozenClock(self.board.dir)
        env = dict(self.clock.env(), MARIGOLD_CALLER_TERM=self.term, MARIGOLD_CALLER_CHARSET=self.charset,
                   MARIGOLD_TELNET="off", TZ="UTC")
        self.door = harness.TmuxDoor(self.board, env=env)
        self.addCleanup(self.door.close)
        # The door's last picture stays on the pane when it leaves.
        self.door.tmux("set-option", "-g", "alternate-screen", "off")
        self.assertIsNotNone(self.door.caller, "the door never called")
        self.caller = self.door.caller

    def typed(self, text):
        return text.encode("utf-8" if self.charset == "utf8" else "big5")

    def caller_terminal(self):
        received = self.caller.received
        if self.term == "vt":
            return harness.CallerScreen(received, utf8=self.charset == "utf8")
        return DosBig5Terminal(received)

    def agree(self, step, showing, row=None, cursor=True, timeout=10.0):
        """Waits until the sysop's screen shows `showing` (on 1-based `row`
        when given) and both screens agree; fails with every cell that
        differs."""
        deadline = time.monotonic() + timeout
        while True:
            self.caller.recv_for(0.05)
            sysop = self.door.cells()
            terminal = self.caller_terminal()
            caller = terminal.cells()
            texts = [row_text(r) for r in sysop]
            shown = showing in texts[row - 1] if row else any(showing in t for t in texts)
            diff = differences(sysop, caller)
            if cursor and not diff and self.door.cursor() != terminal.cursor():
                diff = ["cursor: sysop %r, caller %r" % (self.door.cursor(), terminal.cursor())]
            if shown and not diff:
                return texts
            if time.monotonic() > deadline:
                self.fail("%s: %s\n%s\nsysop's screen:\n%s" % (
                    step, "never showed %r" % showing if not shown else "the screens differ",
                    "\n".join(diff[:20]), "\n".join(texts)))

    def status_minutes(self):
        match = re.search(r"剩下:(\d+)", row_text(self.door.cells()[24]))
        return int(match.group(1)) if match else None

    def test_a_whole_call(self):
        self.agree("welcome (ends in CR LF)", "請按任一鍵繼續")
        self.caller.send(b" ")
        self.agree("menu", "(R/W/H/B)")
        self.caller.send(b"W")
        self.agree("composer", "1->")
        # Past the first minute: the next key wakes the door, whose guard
        # pass refreshes the status line before the key is echoed.
        self.clock.set("2026-01-01 00:01:02")
        self.caller.send(b"H")
        self.agree("heading across the minute refresh", "1->H")
        self.assertEqual(self.status_minutes(), 1, "the minute refresh never came")
        self.caller.send(b"i")
        self.agree("heading after the refresh", "1->Hi")
        if self.charset == "big5":
            # A Big5 character a byte at a time: nothing shows for it on
            # either screen until its second byte is in.
            mark = self.caller.mark()
            self.caller.send(b"\xa4")
            self.caller.recv_until(b"\xa4", start=mark)
            self.agree("a Big5 character half in", "1->Hi")
            self.caller.send(b"\xa4")
            self.agree("the character whole", "1->Hi中")
            self.caller.send(self.typed("文"))
        else:
            self.caller.send(self.typed("中文"))
        self.agree("heading typed", "1->" + HEADING)
        self.caller.send(b"\r")
        self.agree("first line", "2->")
        self.caller.send(self.typed(LINE))
        self.agree("first line typed", LINE)
        for n in range(3, 10):
            self.caller.send(b"\r")
            self.agree("line %d" % n, "%d->" % n)
        self.caller.send(b"\r")
        self.agree("line 10", "10>")
        self.caller.send(b"\r")
        self.agree("save question (after bare line feeds)", "(Y/N)")
        self.caller.send(b"Y")
        self.agree("colour menu", "1 到 8")
        self.caller.send(b"2")
        self.agree("menu after saving", "(R/W/H/B)")
        self.caller.send(b"R")
        self.agree("the note read back", LINE)
        self.caller.send(b" ")
        self.agree("menu after the note", "(R/W/H/B)")
        # Past the three minutes (and not idle for three since the last
        # key): the next key's guard pass ends the call.
        self.clock.set("2026-01-01 00:03:01")
        self.caller.send(b"x")
        self.assertEqual(self.door.wait(timeout=20), 3)
        self.caller.wait_closed()
        said = TIME_UP.encode("utf-8" if self.charset == "utf8" else "big5")
        self.assertEqual(self.caller.received.count(said), 1, "the time-up text, once")
        # The cursor is the sysop's terminal's own once the door has gone.
        self.agree("time up", TIME_UP, cursor=False)


class DosDialectBig5CallerAgrees(BothScreensAgree):
    term, charset = "ansi-bbs", "big5"


if __name__ == "__main__":
    unittest.main()
