"""Screen files on the real binary: a caller on a 127.0.0.1 link receives
every byte of the welcome screen and of the menu version its emulation
calls for, exactly as stored, and nothing at all for a screen that is
missing."""
import os
import unittest

from harness import Board, Door


def big5(text):
    return text.encode("big5")


BACK_TEXT = b"\xfe " + big5("請按任一鍵回到")

# Every byte value, an end-of-file byte mid-file, an unfinished sequence,
# Big5 and CP437: none of it may be changed or dropped on the way.
EVERY_BYTE = bytes(range(256))
WELCOME = (b"\x1b[2J\x1b[1;33mWELCOME-MARK " + big5("歡迎光臨") + b"\r\n"
           b"\xc9\xcd\xcd\xbb\r\n\x1a after the 1Ah byte\r\n" + EVERY_BYTE + b"\x1b[0m")
MENUS = {
    "PWLTOP.ANS": b"\x1b[1;36mMENU-ANS " + big5("選單") + b"\x1b[0m\r\n",
    "PWLTOP.ASC": b"MENU-ASC plain text\r\n",
    "PWLTOP.AVT": b"\x16\x01\x1eMENU-AVT\r\n",
}


class ScreenFiles(unittest.TestCase):
    def board(self, files, ansi=1, baud=38400):
        board = Board(sample=True, ansi=ansi, baud=baud)
        self.addCleanup(board.cleanup)
        for name in os.listdir(board.dir):
            if name.startswith(("PWLWEL", "PWLTOP")):
                os.remove(board.path(name))
        for name, data in files.items():
            board.write(name, data)
        return board

    def start(self, board):
        door = Door(board)
        self.addCleanup(door.kill)
        self.assertIsNotNone(door.caller, "the door never connected")
        return door

    def leave(self, door, start):
        """B at the menu, any key at the back text; the door ends normally."""
        c = door.caller
        c.send(b"B")
        c.recv_until(BACK_TEXT, start=start)
        c.send(b" ")
        self.assertEqual(door.wait(), 0)

    def through_menu(self, files, ansi=1, baud=38400, menu=None, ready=None):
        """Welcome, a key, the menu (waiting for the bytes `menu` when given),
        then leave. The key goes once `ready` (default: the welcome screen)
        has arrived.
        Returns all the caller got and the part from the welcome key up to the
        back text."""
        door = self.start(self.board(files, ansi=ansi, baud=baud))
        c = door.caller
        c.recv_until(ready if ready is not None else files["PWLWEL.ANS"])
        after_welcome = c.mark()
        c.send(b" ")
        if menu is not None:
            c.recv_until(menu, start=after_welcome)
        self.leave(door, after_welcome)
        end = c.received.index(BACK_TEXT, after_welcome)
        return c.received, c.received[after_welcome:end]

    def test_welcome_screen_arrives_byte_for_byte(self):
        received, _ = self.through_menu({"PWLWEL.ANS": WELCOME, **MENUS}, menu=MENUS["PWLTOP.ANS"])
        self.assertEqual(received.count(WELCOME), 1)

    def test_ansi_caller_gets_the_ans_version(self):
        _, menu_part = self.through_menu({"PWLWEL.ANS": WELCOME, **MENUS}, ansi=1,
                                         menu=MENUS["PWLTOP.ANS"])
        self.assertNotIn(b"MENU-ASC", menu_part)
        self.assertNotIn(b"MENU-AVT", menu_part)

    def test_ansi_caller_without_ans_gets_the_asc_version(self):
        files = {"PWLWEL.ANS": WELCOME, "PWLTOP.AVT": MENUS["PWLTOP.AVT"],
                 "PWLTOP.ASC": MENUS["PWLTOP.ASC"]}
        _, menu_part = self.through_menu(files, ansi=1, menu=MENUS["PWLTOP.ASC"])
        self.assertNotIn(b"MENU-AVT", menu_part)

    def test_tty_caller_gets_the_asc_version(self):
        _, menu_part = self.through_menu({"PWLWEL.ANS": WELCOME, **MENUS}, ansi=0,
                                         menu=MENUS["PWLTOP.ASC"])
        self.assertNotIn(b"MENU-ANS", menu_part)

    def test_missing_menu_sends_nothing_and_still_waits_for_a_key(self):
        # A TTY caller is shown only .ASC; without it the caller gets exactly
        # what it gets around the screen when the screen is there.
        with_asc = {"PWLWEL.ANS": WELCOME, "PWLTOP.ASC": MENUS["PWLTOP.ASC"]}
        _, shown = self.through_menu(with_asc, ansi=0, menu=MENUS["PWLTOP.ASC"])
        without_asc = {"PWLWEL.ANS": WELCOME, "PWLTOP.ANS": MENUS["PWLTOP.ANS"],
                       "PWLTOP.AVT": MENUS["PWLTOP.AVT"]}
        _, missing = self.through_menu(without_asc, ansi=0)
        self.assertEqual(missing, shown.replace(MENUS["PWLTOP.ASC"], b"", 1))

    def test_missing_welcome_sends_nothing_and_still_waits_for_a_key(self):
        menu = MENUS["PWLTOP.ANS"]
        shown, _ = self.through_menu({"PWLWEL.ANS": WELCOME, **MENUS}, menu=menu)
        before_welcome = shown[:shown.index(WELCOME)]
        missing, _ = self.through_menu({**MENUS}, menu=menu, ready=before_welcome)
        self.assertEqual(missing[:missing.index(menu)],
                         shown[:shown.index(menu)].replace(WELCOME, b"", 1))

    def test_large_screen_file_exact(self):
        big = b"".join(b"\x1b[%d;%dH\x1b[3%dm" % (1 + i % 24, 1 + i % 70, i % 8) + EVERY_BYTE[i % 256:]
                       for i in range(200))
        self.assertGreater(len(big), 16384)
        received, _ = self.through_menu({"PWLWEL.ANS": big, **MENUS}, menu=MENUS["PWLTOP.ANS"])
        self.assertEqual(received.count(big), 1)

    def test_paced_line_gets_the_same_bytes(self):
        # At 2400 bits per second every byte leaves on its own.
        received, _ = self.through_menu({"PWLWEL.ANS": WELCOME, **MENUS}, baud=2400,
                                        menu=MENUS["PWLTOP.ANS"])
        self.assertEqual(received.count(WELCOME), 1)


if __name__ == "__main__":
    unittest.main()
