"""The sysop's console on the real binary: the door in a private tmux pane of
80 x 25 as the sysop's screen, a caller on a 127.0.0.1 link. The status line,
the hotkeys, chat and the shell."""
import os
import shlex
import struct
import time
import unittest

from harness import BIN, Board, TmuxDoor
from test_door_files import door32

SECURITY_OFFSET_1493 = 0x175  # user security word of the 1,493-byte record
BIG5 = "big5"
# Thirty times fast: the door's idle limit of 180 s passes in 6 s of ours.
FAST_CLOCK = "@2026-01-01 00:00:00 x30"
FAST_CLOCK_RATE = 30
IDLE_LIMIT = 180


def big5(text):
    return text.encode(BIG5)


class SysopConsoleCase(unittest.TestCase):
    shell = None  # the SHELL the door's environment gets, None: as it is

    def start(self, faketime=None, **info):
        info.setdefault("user", ("Lin", "Mei"))
        info.setdefault("minutes", 30)
        info.setdefault("baud", 38400)
        self.board = Board(sample=True, **info)
        self.addCleanup(self.board.cleanup)
        saved = os.environ.get("SHELL")
        if self.shell is not None:
            os.environ["SHELL"] = self.shell
        try:
            self.door = TmuxDoor(self.board, faketime=faketime)
        finally:
            if saved is None:
                os.environ.pop("SHELL", None)
            else:
                os.environ["SHELL"] = saved
        self.addCleanup(self.door.close)
        self.assertIsNotNone(self.door.caller, "the door never called the test's line")
        self.caller = self.door.caller
        self.door.wait_screen("F8:說明")
        self.caller.recv_until(big5("請按任一鍵繼續"))

    def status(self):
        return self.door.screen()[24]

    def wait_status(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            row = self.status()
            if (text in row) if text else row.strip() == "":
                return row
            if time.monotonic() > deadline:
                self.fail("status line never showed %r; it shows %r" % (text, row))
            time.sleep(0.1)


class StatusLineTest(SysopConsoleCase):
    def test_status_line_is_on_row_25_and_never_reaches_the_caller(self):
        self.start()
        row = self.status()
        self.assertTrue(row.startswith(" 使用者:Lin Mei  等級:100    剩下:30   38400Bps  線號:1"), row)
        self.assertIn("[ANSI] F8:說明", row)
        got = self.caller.recv_for(0.5)
        for text in ("使用者:", "等級:", "F8:說明", "[ANSI]"):
            self.assertNotIn(big5(text), got)

    def test_function_keys_switch_pages(self):
        self.start()
        pages = [
            ("F2", "所在地:Taipei"),
            ("F3", "旗標:  A:["),
            ("F4", "第一次上線:"),
            ("F5", "總上線數:"),
            ("F6", "剩下記憶體:"),
            ("F7", "終端機: ansi-bbs  字集: big5"),  # the caller's profile
            ("F8", "PgUp:加  PgDn:減"),
            ("F9", "Marigold  v1.31"),
            ("F10", ""),
            ("F1", "使用者:Lin Mei"),
        ]
        for key, text in pages:
            with self.subTest(key=key):
                self.door.keys(key)
                self.wait_status(text)
        got = self.caller.recv_for(0.3)
        for text in ("所在地:", "旗標:", "剩下記憶體:", "Marigold  v", "終端機:"):
            self.assertNotIn(big5(text), got)

    def test_identification_of_page_8_is_not_stored_plain_in_the_program(self):
        self.start()
        self.door.keys("F9")
        row = self.wait_status(" v1.31")
        shown = row[:row.index(" v1.31") + 2].encode("ascii")  # the text before the version
        self.assertEqual(shown, b" Marigold  v")
        with open(BIN, "rb") as f:
            program = f.read()
        for plain in (shown, shown.strip()):
            self.assertFalse(plain in program, "%s holds %r as plain text" % (BIN, plain))

    def test_page_keys_change_the_minutes_left(self):
        # Minutes left are whole minutes of what remains: a second into the
        # run, 31 minutes less one second shows as 30. The door's clock stands
        # still here, so what PgUp and PgDn add is all that changes.
        self.start(faketime="2026-12-24 12:00:00")
        self.door.keys("PageUp")
        self.wait_status("剩下:31 ")
        self.door.keys("PageDown")
        self.door.keys("PageDown")
        self.wait_status("剩下:29 ")

    def test_caller_bytes_of_sysop_keys_change_nothing(self):
        self.start()
        # PgUp, PgDn, F2, F10 as a terminal sends them, Alt-H and Alt-L as a
        # PC sends extended keys, and ESC h as a terminal's Alt-H.
        self.caller.send(b"\x1b[5~\x1b[6~\x1bOQ\x1b[21~\x00\x23\x00\x26\x1bh")
        self.caller.recv_for(1.5)
        self.assertTrue(self.door.screen()[24].startswith(" 使用者:Lin Mei  等級:100    剩下:30 "))
        self.assertFalse(self.caller.closed)
        self.assertFalse(os.path.exists(self.door.rc_file), "the door ended")


class HotkeyExitTest(SysopConsoleCase):
    def test_alt_h_drops_the_caller_and_ends_with_code_2(self):
        self.start()
        self.door.keys("M-h")
        self.assertTrue(self.caller.wait_closed(10), "the caller's line stayed up")
        self.assertEqual(self.door.wait(), 2)

    def test_alt_l_ends_with_code_2_and_security_0(self):
        self.start(security=100)
        self.door.keys("M-l")
        self.assertEqual(self.door.wait(), 2)
        record = self.board.read("EXITINFO.BBS")
        self.assertEqual(len(record), 1493)
        self.assertEqual(struct.unpack_from("<H", record, SECURITY_OFFSET_1493)[0], 0)


HEADER = "-- [↑:站長 ↓:使用者] ----------------------------------- [ Ctrl-R: 清除畫面 ] --"


class ChatTest(SysopConsoleCase):
    def test_screen_after_a_short_exchange_and_back(self):
        self.start()
        before = self.door.screen()
        self.door.keys("M-c")
        self.door.wait_screen("Ctrl-R: 清除畫面")
        self.caller.recv_until(big5("清除畫面"))
        self.door.type("Hello caller")
        self.door.wait_screen("Hello caller")
        self.caller.send(b"Hi sysop")
        rows = self.door.wait_screen("Hi sysop")
        self.assertEqual(rows[0], "Hello caller")
        for r in range(1, 11):
            self.assertEqual(rows[r].strip(), "", "row %d" % r)
        self.assertEqual(rows[11], HEADER)
        self.assertEqual(rows[12], "Hi sysop")
        for r in list(range(13, 24)):
            self.assertEqual(rows[r].strip(), "", "row %d" % r)
        self.assertIn("使用者:Lin Mei", rows[24])
        # The caller got the header and both sides' text.
        got = self.caller.recv_for(0.5)
        self.assertIn(big5("[\x18:站長 \x19:使用者]"), got)
        # ESC from the caller (a key the caller's terminal sends as an
        # escape sequence) does nothing; the sysop's ends the chat.
        self.caller.send(b"\x1b[Z!")
        rows = self.door.wait_screen("Hi sysop!")
        self.assertEqual(rows[11], HEADER)
        mark = self.caller.mark()
        self.door.keys("Escape")
        self.door.wait_screen("歡迎光臨 Pinwall 留言板")
        self.assertEqual(self.door.screen()[:24], before[:24])
        self.caller.recv_until(big5("歡迎光臨"), start=mark)

    def test_caller_hanging_up_during_chat_ends_with_code_1(self):
        self.start()
        self.door.keys("M-c")
        self.door.wait_screen("Ctrl-R: 清除畫面")
        self.caller.close()
        self.assertEqual(self.door.wait(), 1)


class ShellCase(SysopConsoleCase):
    def check_shell_round_trip(self):
        self.start()
        before = self.door.screen()
        mark = self.caller.mark()
        self.door.keys("M-j")
        self.caller.recv_until(big5("站長借玩一下, 請稍候..."), start=mark)
        rows = self.door.wait_screen("Press key 'EXIT ◄┘' back to Marigold 1.31")
        at = [i for i, r in enumerate(rows) if "Press key 'EXIT" in r][0]
        self.assertEqual(rows[at].strip(), "Press key 'EXIT ◄┘' back to Marigold 1.31")
        self.assertTrue(rows[at + 1].startswith(os.path.realpath(self.board.dir)) or
                        rows[at + 1].startswith(self.board.dir), rows[at + 1])
        self.assertTrue(rows[at + 1].rstrip().endswith(">"), rows[at + 1])
        # The caller's line is not among the shell's descriptors.
        self.door.type("ls -l /proc/$$/fd | grep -c socket; echo listed-$((40+2))\n")
        rows = self.door.wait_screen("listed-42")
        count_row = [r for r in rows if r.strip().isdigit()]
        self.assertTrue(count_row and count_row[-1].strip() == "0", rows)
        self.door.type("exit\n")
        self.door.wait_screen("歡迎光臨 Pinwall 留言板")
        self.wait_status("使用者:Lin Mei")
        self.assertEqual(self.door.screen()[:24], before[:24])
        self.assertFalse(self.caller.closed)


class ShellWithShTest(ShellCase):
    shell = "/bin/sh"

    def test_alt_j_gives_a_prompt_and_exit_comes_back(self):
        self.check_shell_round_trip()


class ShellWithBashTest(ShellCase):
    shell = "/bin/bash"

    def test_alt_j_gives_a_prompt_and_exit_comes_back(self):
        self.check_shell_round_trip()


class ShellIdleTest(ShellCase):
    shell = "/bin/sh"

    def test_idle_clock_starts_afresh_after_the_shell(self):
        self.start(faketime=FAST_CLOCK, minutes=60)
        self.door.keys("M-j")
        self.door.wait_screen("Press key 'EXIT")
        # The sysop stays in the shell for 240 s of the door's clock, longer
        # than the idle limit; the sleep runs on the real clock, without the
        # door's fast one.
        stay = 240 // FAST_CLOCK_RATE
        self.assertGreater(stay * FAST_CLOCK_RATE, IDLE_LIMIT)
        self.door.type("env -u LD_PRELOAD sleep %d; echo stayed-$((%d+1))\n" % (stay, stay - 1))
        self.door.wait_screen("stayed-%d" % stay, timeout=stay + 30)
        self.door.type("exit\n")
        self.door.wait_screen("歡迎光臨 Pinwall 留言板")
        self.wait_status("使用者:Lin Mei")
        # A third of the idle limit after the return the door still runs: an
        # idle clock that went on from before the shell would have ended the
        # run at the first guard pass.
        time.sleep(IDLE_LIMIT / 3 / FAST_CLOCK_RATE)
        self.assertFalse(os.path.exists(self.door.rc_file), "the door ended right after the shell")
        self.assertFalse(self.caller.closed)
        # Without a key from either side the next idle period ends it.
        self.assertEqual(self.door.wait(timeout=60), 4)


def wait_for_bytes(path, data, timeout=10.0):
    """Everything written to `path` once it holds `data`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path, "rb") as f:
                got = f.read()
        except FileNotFoundError:
            got = b""
        if data in got:
            return got
        if time.monotonic() > deadline:
            raise AssertionError("never written: %r; got %r" % (data, got[-300:]))
        time.sleep(0.1)


class CallerOnTheControllingTerminalTest(unittest.TestCase):
    """The caller's line is the door's own controlling terminal (the tmux
    pane), named as standard input and output or as a device path: that
    terminal is the caller's, so the door has no local console on it."""

    WELCOME = b"\x1b[2J\x1b[1;1HWELCOME-SCREEN-MARK\r\n"
    MENU = b"\x1b[2J\x1b[1;1HMENU-SCREEN-MARK\r\n"
    BACK_TEXT = b"\xfe " + big5("請按任一鍵回到")
    # stdio; the terminal's own alias; a device path that leads to the pane's
    # pty through links (/dev/stdin -> /proc/self/fd/0 -> /dev/pts/N); and a
    # DOOR32.SYS that hands over descriptor 0 as the serial handle, a line
    # known only once the door file is read.
    LINKS = ("stdio", "/dev/tty", "/dev/stdin", None)

    def test_sysop_keys_and_status_line_never_reach_the_callers_terminal(self):
        for link in self.LINKS:
            with self.subTest(link=link or "DOOR32.SYS handle 0"):
                self.run_caller_on_the_console(link)

    def run_caller_on_the_console(self, link):
        files = {"PWLWEL.ANS": self.WELCOME, "PWLTOP.ANS": self.MENU}
        if link is None:
            files["DOOR32.SYS"] = door32(1, 0)
        board = Board(sample=True, info=link is not None, baud=38400, ansi=1, files=files)
        self.addCleanup(board.cleanup)
        door = TmuxDoor(board, link=link)
        self.addCleanup(door.close)
        output = board.path("pane-output")
        door.tmux("pipe-pane", "-o", "-t", "door", "cat >> " + shlex.quote(output))

        rows = door.wait_screen("WELCOME-SCREEN-MARK")
        self.assertEqual(rows[24].strip(), "", "a status line on the caller's terminal")
        door.keys("Space")
        door.wait_screen("MENU-SCREEN-MARK")
        # The sysop's keys typed on this terminal are the caller's bytes:
        # shell, chat, hang-up, lock-out, keyboard, time and page keys, and
        # a command for the shell that Alt-J would have opened (`id`: none
        # of its letters is a menu key).
        door.keys("M-j")
        door.type("id")
        door.keys("Enter", "M-c", "M-h", "M-l", "M-k", "PageUp", "PageDown",
                  "F2", "F5", "F9", "F10", "F1")
        door.type("B")
        got = wait_for_bytes(output, self.BACK_TEXT)
        rows = door.screen()
        self.assertEqual(rows[24].strip(), "", "a status line on the caller's terminal")
        self.assertFalse(any("Press key 'EXIT" in r or "uid=" in r for r in rows), rows)
        for text in ("站長借玩一下", "使用者:", "F8:說明", "Ctrl-R: 清除畫面", "所在地:"):
            self.assertNotIn(text.encode("utf-8"), got)
            self.assertNotIn(big5(text), got)
        self.assertNotIn(b"Press key 'EXIT", got)
        self.assertNotIn(b"uid=", got)
        self.assertFalse(os.path.exists(door.rc_file), "the door ended before the key")
        door.type(" ")
        self.assertEqual(door.wait(), 0)


if __name__ == "__main__":
    unittest.main()
