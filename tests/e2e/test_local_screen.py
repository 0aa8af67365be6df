"""The sysop's screen on a real terminal: the door in a private tmux pane of
80 x 25, read back with capture-pane."""
import subprocess
import time
import unittest

from harness import Board, TmuxDoor

# The welcome screen of a test board: Chinese text in Big5, CP437 box
# characters with blanks between them (so that no two of them form a Big5
# pair), Big5's own frame characters, and a full CP437 frame.
WELCOME = (
    b"\x1b[0m\x1b[2J\x1b[1;1H"
    b"\xa4\xa4\xa4\xe5\xb4\xfa\xb8\xd5\r\n"      # 中文測試
    b"\xb3 \xda \xbf \xc0 \xd9\r\n"               # │ ┌ ┐ └ ┘
    b"\xf9\xdd\xf9\xf9\xf9\xdf\r\n"               # ╔═╗ in Big5
    b"\xc9\xcd\xcd\xcd\xbb\r\n"                   # ╔═══╗ in CP437
)


def local_board():
    return Board(sample=True, files={"PWLWEL.ANS": WELCOME}, baud=0,
                 rate_text="0 BAUD,N,8,1")


class LocalScreenTest(unittest.TestCase):
    def setUp(self):
        self.board = local_board()
        self.door = None

    def tearDown(self):
        if self.door:
            self.door.close()
        self.board.cleanup()

    def start(self, charset=None):
        self.door = TmuxDoor(self.board, link=None, charset=charset)
        return self.door.wait_screen("\u2502")  # the welcome screen is up

    def test_big5_text_shows_as_chinese_and_lone_box_bytes_as_box_glyphs(self):
        rows = self.start()
        self.assertIn("中文測試", rows[0])
        self.assertIn("│ ┌ ┐ └ ┘", rows[1])
        self.assertTrue(rows[2].startswith("╔═══╗"), rows[2])

    def test_cp437_charset_shows_every_byte_as_its_cp437_glyph(self):
        rows = self.start(charset="cp437")
        self.assertTrue(rows[0].startswith("ññ"), rows[0])
        self.assertNotIn("中", "\n".join(rows))
        self.assertTrue(rows[3].startswith("╔═══╗"), rows[3])

    def test_smaller_terminal_shows_what_fits_and_redraws_on_resize(self):
        self.start()
        status = self.door.screen()[24]
        self.assertIn("[ANSI]", status)
        self.door.tmux("resize-window", "-t", "door", "-x", "40", "-y", "12")
        self.door.wait_screen("中文測試")
        small = self.door.screen()
        self.assertIn("│ ┌ ┐", small[1])
        self.door.tmux("resize-window", "-t", "door", "-x", "80", "-y", "25")
        deadline = time.monotonic() + 10
        while "[ANSI]" not in self.door.screen()[24]:
            self.assertLess(time.monotonic(), deadline, "status line not redrawn after resize")
            time.sleep(0.1)
        self.assertIn("中文測試", self.door.screen()[0])

    def test_terminal_is_given_back_when_the_door_ends(self):
        self.start()
        self.door.keys("Enter")                 # past the welcome pause
        self.door.wait_screen("(R/W/H/B)")
        self.door.type("B")                     # back to the BBS, after one more key
        self.door.wait_screen("\u25a0 \u8acb\u6309\u4efb\u4e00\u9375\u56de\u5230")  # ■ 請按任一鍵回到
        self.door.keys("Enter")
        self.assertEqual(self.door.wait(timeout=15), 0)
        alternate = self.door.tmux("display-message", "-p", "-t", "door", "#{alternate_on}")
        self.assertEqual(alternate.strip(), b"0", "the door left the terminal's alternate screen on")
        cursor_flag = self.door.tmux("display-message", "-p", "-t", "door", "#{cursor_flag}")
        self.assertEqual(cursor_flag.strip(), b"1", "the cursor was left hidden")


if __name__ == "__main__":
    unittest.main()
