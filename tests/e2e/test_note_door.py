"""The note door on the real binary: a caller on a 127.0.0.1 link writes a
note, reads it back, leaves; saves that cannot be written keep the old note."""
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Board, Door, TmuxDoor


def big5(text):
    return text.encode("big5")


def ansi(attr):
    """The colour code the door sends for a PC attribute."""
    fg = [30, 34, 32, 36, 31, 35, 33, 37]
    bg = [40, 44, 42, 46, 41, 45, 43, 47]
    return b"\x1b[%d;%d;%d;%dm" % (5 if attr & 0x80 else 0, 1 if attr & 8 else 0,
                                   bg[(attr >> 4) & 7], fg[attr & 7])


def back_colour(t):
    """Row of the back colour table for calendar time t."""
    s = ((t & 0xFFFF) * 22695477 + 1) & 0xFFFFFFFF
    return ((s >> 16) & 0x7FFF) * 7 // 32768


BACK_PAIRS = [(7, 15), (1, 9), (2, 10), (3, 11), (4, 12), (5, 13), (6, 14)]
BACK_TEXT = b"\xfe " + big5("請按任一鍵回到")

WELCOME_END = big5("請按任一鍵繼續")
MENU_PROMPT = big5("請選擇 (R/W/H/B): ")
COLOUR_PROMPT = big5("請按 1 到 8: ")
# What the caller is told of a save that failed, and nothing more.
NOT_SAVED = b"\n\r\n\r\xfe " + big5("留言沒有存起來, 請按任一鍵繼續")
NOTE_LEAD_IN = b"\x1b[D\x0c \x1b[D\x05\x1b[2J"
NOTE_END = b"\x1b[D\x01"
OLD_NOTE = NOTE_LEAD_IN + b"the old note, which must survive" + NOTE_END

# The sample board's lines, as the door reads them.
with open(os.path.join(harness.SAMPLE_BOARD, "PINWAL.DAT"), "rb") as f:
    SAMPLE_LINES = f.read().split(b"\r\n")
BOARD_NAME, HANG_UP_QUESTION, SAVE_QUESTION, AFTER_NAME = (
    SAMPLE_LINES[1], SAMPLE_LINES[3], SAMPLE_LINES[5], SAMPLE_LINES[6])

PROMPTS = [b"\n\r\n\r2->"] + [b"\n\r%d->" % n for n in range(3, 10)] + [b"\n\r10>"]

FAKE_START = 1767225600  # 2026-01-01 00:00:00 UTC
FAKE_TIME = "@2026-01-01 00:00:00"


def pinwal_dat(note_path):
    lines = SAMPLE_LINES[:]
    lines[0] = note_path.encode()
    return b"\r\n".join(lines)


def stray_temp_files(directory):
    return [n for n in os.listdir(directory) if n.endswith(".tmp")]



def fill(directory):
    """Writes a file into `directory` until its file system is full."""
    fd = os.open(os.path.join(directory, "filler"), os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, b"\0" * 1024) > 0:
            pass
    except OSError:
        pass
    finally:
        os.close(fd)

class NoteCaller:
    """Drives one door through its menu as a caller."""

    def __init__(self, door):
        self.door = door
        self.c = door.caller
        assert self.c is not None, "the door never connected"

    def pass_welcome(self):
        self.c.recv_until(WELCOME_END)
        self.c.send(b" ")
        self.menu()

    def menu(self, start=None):
        self.c.recv_until(MENU_PROMPT, start=self.c.mark() if start is None else start)

    def write_up_to_question(self, heading, lines, key=b"w"):
        start = self.c.mark()
        self.c.send(key)
        self.c.recv_until(b"\n\r1->", start=start)
        self.c.send(heading + b"\r")
        for prompt, line in zip(PROMPTS, lines):
            self.c.recv_until(prompt, start=start)
            # A line of the full 74 bytes ends by itself.
            self.c.send(line if len(line) == 74 else line + b"\r")
        self.c.recv_until(SAVE_QUESTION, start=start)

    def save(self, colour_key):
        start = self.c.mark()
        self.c.send(b"y")
        self.c.recv_until(COLOUR_PROMPT, start=start)
        self.c.send(colour_key)
        self.c.recv_until(b"Savin' your message ...", start=start)
        self.menu(start)

    def read_no_note(self):
        """R with no note to show: nothing comes, the door waits for a key
        and then shows the menu again."""
        start = self.c.mark()
        self.c.send(b"R")
        got = self.c.recv_for(0.5)[start:]
        assert MENU_PROMPT not in got, "the door did not wait for the key"
        self.c.send(b" ")
        self.menu(start)

    def save_failed(self, colour_key):
        """A save that cannot be written: the caller gets the one line that
        says so, with no path or error text, and a key brings the menu."""
        start = self.c.mark()
        self.c.send(b"y")
        self.c.recv_until(COLOUR_PROMPT, start=start)
        self.c.send(colour_key)
        self.c.recv_until(NOT_SAVED, start=start)
        got = self.c.received[start:]
        after = got[got.index(b"Savin' your message ..."):]
        assert after == b"Savin' your message ..." + NOT_SAVED, after
        self.c.send(b" ")
        self.menu(start)

    def leave(self, board_name=True):
        start = self.c.mark()
        self.c.send(b"B")
        self.c.recv_until(BACK_TEXT, start=start)
        if board_name:
            self.c.recv_until(BOARD_NAME, start=start)
        self.c.send(b" ")
        return self.door.wait()


class DoorCase(unittest.TestCase):
    def board(self, **kw):
        # A fast line, so that the caller's screens are not paced out.
        kw.setdefault("baud", 38400)
        board = Board(sample=True, **kw)
        self.addCleanup(board.cleanup)
        return board

    def door(self, board, **kw):
        env = dict(kw.pop("env", {}), TZ="UTC")
        if kw.get("faketime"):
            # The clock library is preloaded ahead of a sanitizer runtime.
            asan = os.environ.get("ASAN_OPTIONS", "")
            env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
        door = Door(board, env=env, **kw)
        self.addCleanup(door.kill)
        return door


# Heading: "公告" with two control bytes the caller must not plant, and text.
TYPED_HEADING = big5("公告") + b"\x07\x0cNews!"
STORED_HEADING = big5("公告") + b"News!"
TYPED_LINES = [
    big5("大家好, 歡迎來到金盞花站。"),
    b"plain ASCII line",
    big5("這一行剛好七十四個位元組長") + b"-" * 48,  # 26 + 48 bytes: ends by itself
    b"",
    big5("第五行") + b"\x01\x02",
    b"six",
    b"",
    b"eight",
    big5("最後一行"),
]
STORED_LINES = TYPED_LINES[:]
STORED_LINES[4] = big5("第五行")


class NoteRoad(DoorCase):
    def test_written_note_is_saved_whole_and_read_back(self):
        self.assertEqual(len(TYPED_LINES[2]), 74)
        board = self.board()
        door = self.door(board, faketime=FAKE_TIME)
        nc = NoteCaller(door)
        nc.pass_welcome()
        nc.write_up_to_question(TYPED_HEADING, TYPED_LINES)
        nc.save(b"5")

        note = board.read("NOTE.ANS")
        self.assertTrue(note.startswith(NOTE_LEAD_IN))
        self.assertTrue(note.endswith(NOTE_END))
        body = (b"\x1b[0;1;37m Lin Mei \x1b[0;37m" + AFTER_NAME + b"\r\n" + b"\r\n\r"
                + b"  \x1b[0;1;36m" + STORED_HEADING + b"\r\n\r\r\n\r"
                + b"".join(b"  " + line + b"\r\n\r" for line in STORED_LINES))
        self.assertIn(body, note)
        self.assertIn(b"\xfe01/01/2026\x1b", note)
        self.assertIn(b"\x1b[1;33m\xfe00:0", note)  # the fake clock's first minutes
        for byte in [0x01, 0x07, 0x0C]:
            self.assertNotIn(bytes([byte]), note[len(NOTE_LEAD_IN):-len(NOTE_END)])

        # R sends the very bytes of the file.
        start = nc.c.mark()
        nc.c.send(b"r")
        nc.c.recv_until(NOTE_END, start=start)
        self.assertIn(note, nc.c.received[start:])
        nc.c.send(b" ")
        nc.menu(start + len(note))

        # A second W in the same run keeps the nine lines in the fields and
        # takes a new heading; colour key 9 gives the plain colour.
        nc.write_up_to_question(b"Again", [b""] * 9)
        nc.save(b"9")
        second = board.read("NOTE.ANS")
        self.assertIn(b"\r\n\r  \x1b[0mAgain\r\n\r\r\n\r"
                      + b"".join(b"  " + line + b"\r\n\r" for line in STORED_LINES), second)
        self.assertEqual(second.count(NOTE_LEAD_IN), 1)
        self.assertEqual(nc.leave(), 0)
        self.assertEqual(stray_temp_files(board.dir), [])

    def test_answer_n_writes_nothing(self):
        board = self.board(files={"NOTE.ANS": OLD_NOTE})
        door = self.door(board)
        nc = NoteCaller(door)
        nc.pass_welcome()
        nc.write_up_to_question(b"Draft", [b"never saved"] + [b""] * 8, key=b"W")
        start = nc.c.mark()
        nc.c.send(b"x")  # ignored
        nc.c.send(b"n")
        nc.menu(start)
        self.assertNotIn(COLOUR_PROMPT, nc.c.received[start:])
        self.assertEqual(nc.leave(), 0)
        self.assertEqual(board.read("NOTE.ANS"), OLD_NOTE)

    def test_read_without_a_note_shows_nothing_and_waits(self):
        board = self.board()
        door = self.door(board)
        nc = NoteCaller(door)
        nc.pass_welcome()
        nc.read_no_note()
        self.assertEqual(nc.leave(), 0)


class LeavingTheDoor(DoorCase):
    def test_back_shows_the_board_in_the_generators_colour(self):
        board = self.board()
        began = time.monotonic()
        door = self.door(board, faketime=FAKE_TIME)
        nc = NoteCaller(door)
        nc.pass_welcome()
        start = nc.c.mark()
        nc.c.send(b"b")
        nc.c.recv_until(BOARD_NAME + b"\n", start=start)
        spent = int(time.monotonic() - began) + 2
        got = nc.c.received[start:]
        # The fake clock ran from FAKE_START for at most `spent` seconds.
        shown = [k for k in range(7)
                 if ansi(BACK_PAIRS[k][0]) + BACK_TEXT + ansi(BACK_PAIRS[k][1])
                 + b" " + BOARD_NAME + b"\n" in got]
        allowed = {back_colour(FAKE_START + s) for s in range(spent + 1)}
        self.assertEqual(len(shown), 1, got)
        self.assertIn(shown[0], allowed)
        self.assertIn(b"\x1b[13;19H", got)
        self.assertTrue(door.running())  # waits for a key
        nc.c.send(b"q")
        self.assertEqual(door.wait(), 0)

    def test_back_without_board_name_shows_text_alone(self):
        board = self.board(files={"PINWAL.DAT": b"NOTE.ANS\r\n"})
        door = self.door(board)
        nc = NoteCaller(door)
        nc.pass_welcome()
        start = nc.c.mark()
        nc.c.send(b"B")
        nc.c.recv_until(BACK_TEXT, start=start)
        nc.c.send(b" ")
        self.assertEqual(door.wait(), 0)
        self.assertNotIn(BOARD_NAME, nc.c.received[start:])

    def test_hang_up_no_returns_to_menu_and_yes_drops_the_line(self):
        board = self.board()
        door = self.door(board)
        nc = NoteCaller(door)
        nc.pass_welcome()
        with open(board.path("PWLTOP.ANS"), "rb") as f:
            menu_file = f.read()
        start = nc.c.mark()
        nc.c.send(b"h")
        nc.c.recv_until(b"\x1b[13;31H" + HANG_UP_QUESTION + b"\n", start=start)
        nc.c.send(b"n")
        nc.menu(start)
        # The menu comes straight after the question: nothing is cleared.
        self.assertIn(HANG_UP_QUESTION + b"\n" + menu_file, nc.c.received[start:])
        start = nc.c.mark()
        nc.c.send(b"H")
        nc.c.recv_until(HANG_UP_QUESTION, start=start)
        nc.c.send(b"Y")
        self.assertTrue(nc.c.wait_closed(10))
        self.assertEqual(door.wait(), 0)

    def test_caller_dropping_while_composing_keeps_old_note(self):
        board = self.board(files={"NOTE.ANS": OLD_NOTE})
        door = self.door(board)
        nc = NoteCaller(door)
        nc.pass_welcome()
        start = nc.c.mark()
        nc.c.send(b"w")
        nc.c.recv_until(b"\n\r1->", start=start)
        nc.c.send(b"Half a head")
        nc.c.close()
        self.assertEqual(door.wait(), 1)
        self.assertEqual(board.read("NOTE.ANS"), OLD_NOTE)
        self.assertEqual(stray_temp_files(board.dir), [])


def can_mount():
    if os.geteuid() != 0:
        return False
    d = tempfile.mkdtemp(prefix="pinwall-mnt-")
    try:
        ok = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", d],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if ok:
            subprocess.run(["umount", d], check=False)
        return ok
    finally:
        os.rmdir(d)


MOUNT_OK = can_mount()


class FailedSaves(DoorCase):
    """Saves that cannot be written: the old note stays, the caller is back at
    the menu, and only the sysop is told."""

    def mounted(self, size):
        d = tempfile.mkdtemp(prefix="pinwall-mnt-")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", d], check=True)
        self.addCleanup(os.rmdir, d)
        self.addCleanup(subprocess.run, ["umount", d], check=False)
        return d

    def save_and_leave(self, board, door):
        nc = NoteCaller(door)
        nc.pass_welcome()
        nc.write_up_to_question(b"New", [b"new text"] + [b""] * 8)
        nc.save_failed(b"1")
        return nc.leave()

    @unittest.skipUnless(MOUNT_OK, "mounting a read-only tmpfs needs root with mount rights")
    def test_read_only_directory_keeps_old_note(self):
        d = self.mounted("64k")
        note = os.path.join(d, "NOTE.ANS")
        with open(note, "wb") as f:
            f.write(OLD_NOTE)
        subprocess.run(["mount", "-o", "remount,ro", d], check=True)
        board = self.board(files={"PINWAL.DAT": pinwal_dat(note)})
        self.assertEqual(self.save_and_leave(board, self.door(board)), 0)
        with open(note, "rb") as f:
            self.assertEqual(f.read(), OLD_NOTE)

    def test_missing_directory_writes_nothing(self):
        board = self.board(files={"PINWAL.DAT": pinwal_dat("NO_SUCH_DIR/NOTE.ANS")})
        before = sorted(os.listdir(board.dir))
        self.assertEqual(self.save_and_leave(board, self.door(board)), 0)
        # Beside the exit record and the door's mark on it.
        after = [n for n in sorted(os.listdir(board.dir)) if n not in ("EXITINFO.BBS", "EXITINFO.MGD")]
        self.assertEqual(after, before)

    def test_full_file_system_keeps_old_note(self):
        if MOUNT_OK:
            d = self.mounted("16k")
            note = os.path.join(d, "NOTE.ANS")
            with open(note, "wb") as f:
                f.write(OLD_NOTE)
            fill(d)
            board = self.board(files={"PINWAL.DAT": pinwal_dat(note)})
            door = self.door(board)
        else:
            # No mount rights: a file size limit makes every write past it fail.
            board = self.board(files={"NOTE.ANS": OLD_NOTE})
            d, note = board.dir, board.path("NOTE.ANS")

            def limit_file_size():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (256, 256))
            door = self.door(board, preexec_fn=limit_file_size)
        self.assertEqual(self.save_and_leave(board, door), 0)
        with open(note, "rb") as f:
            self.assertEqual(f.read(), OLD_NOTE)
        self.assertEqual(stray_temp_files(d), [])

    def test_sysop_is_told_the_path_and_the_error(self):
        board = self.board(files={"PINWAL.DAT": pinwal_dat("NO_SUCH_DIR/NOTE.ANS")})
        door = TmuxDoor(board, env={"TZ": "UTC"})
        self.addCleanup(door.close)
        nc = NoteCaller(door)
        nc.pass_welcome()
        nc.write_up_to_question(b"New", [b""] * 9)
        nc.save_failed(b"1")
        rows = door.wait_screen("Note not saved")
        told = [row for row in rows if "Note not saved" in row][0]
        self.assertIn("NO_SUCH_DIR/NOTE.ANS", told)
        self.assertNotIn(b"NO_SUCH_DIR", nc.c.received)
        self.assertNotIn(b"Note not saved", nc.c.received)
        self.assertEqual(nc.leave(), 0)


class NoNotePath(DoorCase):
    def test_empty_path_reads_and_writes_nothing(self):
        board = self.board(files={"PINWAL.DAT": b"  \r\n\r\n"})
        door = TmuxDoor(board, env={"TZ": "UTC"})
        self.addCleanup(door.close)
        before = sorted(os.listdir(board.dir))
        nc = NoteCaller(door)
        nc.pass_welcome()
        start = nc.c.mark()
        nc.c.send(b"r")
        door.wait_screen("names no note file")
        nc.c.send(b" ")
        nc.menu(start)
        start = nc.c.mark()
        nc.c.send(b"w")
        nc.c.recv_until(b"\n\r1->", start=start)
        nc.c.send(b"\r" * 10)
        nc.c.recv_until(b"\n\r10>", start=start)
        nc.save_failed(b"2")
        door.wait_screen("Note not saved: PINWAL.DAT names no note file")
        after = [n for n in sorted(os.listdir(board.dir)) if not n.startswith(".exit-code-")]
        self.assertEqual(after, before)
        self.assertEqual(nc.leave(board_name=False), 0)  # PINWAL.DAT has no board name


class TwoDoors(DoorCase):
    def test_two_saves_at_once_leave_one_whole_note(self):
        board = self.board(files={"NOTE.ANS": OLD_NOTE})
        callers = []
        for heading in (b"First door", b"Second door"):
            nc = NoteCaller(self.door(board))
            nc.pass_welcome()
            nc.write_up_to_question(heading, [heading + b" line %d" % i for i in range(9)])
            nc.c.send(b"y")
            nc.c.recv_until(COLOUR_PROMPT)
            callers.append(nc)
        starts = [nc.c.mark() for nc in callers]
        for nc in callers:  # both colour keys go out together
            nc.c.send(b"3")
        for nc, start in zip(callers, starts):
            nc.c.recv_until(b"Savin' your message ...", start=start)
            nc.menu(start)
        note = board.read("NOTE.ANS")
        self.assertTrue(note.startswith(NOTE_LEAD_IN) and note.endswith(NOTE_END))
        self.assertEqual(note.count(NOTE_LEAD_IN), 1)
        winners = [h for h in (b"First door", b"Second door")
                   if b"  \x1b[0;1;35m" + h + b"\r\n\r\r\n\r"
                   + b"".join(b"  " + h + b" line %d\r\n\r" % i for i in range(9)) in note]
        self.assertEqual(len(winners), 1)
        for nc in callers:
            self.assertEqual(nc.leave(), 0)
        self.assertEqual(stray_temp_files(board.dir), [])


if __name__ == "__main__":
    unittest.main()
