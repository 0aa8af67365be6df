"""Faults a board or a caller can cause, on the real binary with a caller on
127.0.0.1: files in the board that are no regular files, hang-ups and
signals at every wait and during saves, disks that fail under a save, many
doors on one note, callers who stop reading or flood the line. Each test says
what it tried and what it found."""
import os
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from harness import TmuxDoor
from test_note_door import (BACK_TEXT, COLOUR_PROMPT, HANG_UP_QUESTION, MENU_PROMPT, MOUNT_OK,
                            NOTE_END, NOTE_LEAD_IN, OLD_NOTE, PROMPTS, WELCOME_END, DoorCase,
                            NoteCaller, fill, stray_temp_files)

EXIT_RECORD_SIZE = 1493  # the kind Pinwall asks for


def note_of(heading):
    """The heading and lines as the note file holds them for colour key 1."""
    return (b"  \x1b[0;1;37m" + heading + b"\r\n\r\r\n\r"
            + b"".join(b"  " + heading + b" line %d\r\n\r" % i for i in range(9)))


def lines_of(heading):
    return [heading + b" line %d" % i for i in range(9)]


def whole_note_among(note, headings):
    """The one heading whose whole note the file is, or None: the file must
    be a single note from lead-in to end, nothing cut, nothing mixed."""
    if not (note.startswith(NOTE_LEAD_IN) and note.endswith(NOTE_END)):
        return None
    if note.count(NOTE_LEAD_IN) != 1 or note.count(NOTE_END) != 1:
        return None
    found = [h for h in headings if note_of(h) in note]
    return found[0] if len(found) == 1 else None


def to_colour_prompt(caller_and_heading):
    """Writes a note of the heading's lines and answers yes, up to the
    colour screen's prompt."""
    nc, heading = caller_and_heading
    nc.pass_welcome()
    nc.write_up_to_question(heading, lines_of(heading))
    nc.c.send(b"y")
    nc.c.recv_until(COLOUR_PROMPT)


def in_parallel(work, items):
    """Runs work(item) for every item at once in threads; the first failure
    is raised once all have finished."""
    errors = []

    def run(item):
        try:
            work(item)
        except BaseException as e:
            errors.append(e)
    threads = [threading.Thread(target=run, args=(item,)) for item in items]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]


class BoardFilesThatAreNoFiles(DoorCase):
    """A FIFO (or a device) where the board should hold a file counts as no
    file: the door neither waits on it nor replaces it."""

    def test_fifo_as_the_note_reads_as_no_note_and_is_never_replaced(self):
        board = self.board()
        os.mkfifo(board.path("NOTE.ANS"))
        door = self.door(board)
        nc = NoteCaller(door)
        nc.pass_welcome()
        # No note to show, as with no file at all, instead of a door that
        # hangs in the open.
        nc.read_no_note()
        # Saving over it is refused, and the caller is told so.
        nc.write_up_to_question(b"Heading", [b"text"] + [b""] * 8)
        nc.save_failed(b"1")
        self.assertTrue(os.path.exists(board.path("NOTE.ANS")))
        self.assertTrue(stat.S_ISFIFO(os.stat(board.path("NOTE.ANS")).st_mode),
                        "the FIFO was replaced")
        self.assertEqual(stray_temp_files(board.dir), [])
        self.assertEqual(nc.leave(), 0)

    def test_fifo_as_a_screen_file_is_skipped_and_a_hang_up_ends_the_run(self):
        for name in ("PWLWEL.ANS", "PWLTOP.ANS"):
            with self.subTest(screen=name):
                board = self.board()
                os.remove(board.path(name))
                os.mkfifo(board.path(name))
                door = self.door(board)
                nc = NoteCaller(door)
                if name == "PWLWEL.ANS":
                    # The welcome screen is skipped; its key wait still comes.
                    nc.c.recv_for(0.3)
                    nc.c.send(b" ")
                    nc.menu()
                else:
                    nc.c.recv_until(WELCOME_END)
                    nc.c.send(b" ")
                    nc.c.recv_for(0.3)
                nc.c.close()
                started = time.monotonic()
                self.assertEqual(door.wait(timeout=5), 1)
                self.assertLess(time.monotonic() - started, 4)
                self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)


class TwoCallsOnOneDoorFile(DoorCase):
    """A board that does not rewrite DORINFO1.DEF for the next call: the
    second run leaves the record the first one made and must run exactly as
    the first did (remote, in ANSI), not local with the caller ignored."""

    def call(self, board):
        door = self.door(board, accept_timeout=3)
        self.assertIsNotNone(door.caller, "the second call never reached the caller: run local")
        nc = NoteCaller(door)
        nc.pass_welcome()
        return nc

    def test_second_call_with_the_same_door_file_runs_like_the_first(self):
        board = self.board()
        self.assertFalse(board.exists("EXITINFO.BBS"))
        menus = []
        for _ in range(2):
            nc = self.call(board)
            menus.append(nc.c.received)
            self.assertEqual(nc.leave(), 0)
            self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)
        # Both callers got the ANSI menu, colour codes and all.
        for got in menus:
            self.assertIn(b"\x1b[", got)
            self.assertIn(MENU_PROMPT, got)


# Every kind of wait a caller can hang up in, and how a caller gets there.
def to_welcome(nc):
    nc.c.recv_until(WELCOME_END)


def to_menu(nc):
    nc.pass_welcome()


def to_hang_up_question(nc):
    nc.pass_welcome()
    nc.c.send(b"H")
    nc.c.recv_until(HANG_UP_QUESTION)


def to_back_key(nc):
    nc.pass_welcome()
    nc.c.send(b"B")
    nc.c.recv_until(BACK_TEXT)


def to_heading(nc):
    nc.pass_welcome()
    nc.c.send(b"w")
    nc.c.recv_until(b"\n\r1->")


def to_line(k):
    """Up to the field of note line k (2 to 10), the lines before it typed."""
    def drive(nc):
        to_heading(nc)
        start = nc.c.mark()
        nc.c.send(b"Head\r")
        for prompt in PROMPTS[:k - 2]:
            nc.c.recv_until(prompt, start=start)
            nc.c.send(b"text\r")
        nc.c.recv_until(PROMPTS[k - 2], start=start)
    drive.__name__ = "to_line_%d" % k
    return drive


def to_save_question(nc):
    nc.pass_welcome()
    nc.write_up_to_question(b"Head", [b"text"] * 9)


def to_colour_screen(nc):
    to_save_question(nc)
    nc.c.send(b"y")
    nc.c.recv_until(COLOUR_PROMPT)


def to_note_shown(nc):
    nc.pass_welcome()
    start = nc.c.mark()
    nc.c.send(b"R")
    nc.c.recv_until(NOTE_END, start=start)


WAITS = ([to_welcome, to_menu, to_hang_up_question, to_back_key, to_heading]
         + [to_line(k) for k in range(2, 11)] + [to_save_question, to_colour_screen, to_note_shown])


class HangUpAtEveryWait(DoorCase):
    """The caller hangs up at each kind of wait in turn (welcome, menu,
    hang-up question, back, heading, each of the nine lines, save question,
    colour screen, a note shown): every run ends with 1 at once and writes
    the exit record, and the note is never touched."""

    def test_every_wait_ends_with_1_and_writes_the_record(self):
        runs = []
        for wait in WAITS:
            board = self.board(files={"NOTE.ANS": OLD_NOTE})
            runs.append((wait, board, NoteCaller(self.door(board))))
        in_parallel(lambda run: run[0](run[2]), runs)
        for _, _, nc in runs:
            nc.c.close()
        for wait, board, nc in runs:
            with self.subTest(wait=wait.__name__):
                self.assertEqual(nc.door.wait(timeout=5), 1)
                self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)
                self.assertEqual(board.read("NOTE.ANS"), OLD_NOTE)
                self.assertEqual(stray_temp_files(board.dir), [])


class SignalsDuringASave(DoorCase):
    """SIGTERM, SIGHUP and SIGKILL sent to doors at staggered moments around
    their save (from before the colour key is read to after the rename):
    the note is always one whole note, the old or one of the new, and a later
    door saves over whatever the killed ones left."""

    DELAYS_MS = (0, 1, 2, 3, 5, 8, 12, 20)

    def test_note_stays_whole_and_a_later_save_works(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                self.signal_during_saves(sig)

    def signal_during_saves(self, sig):
        board = self.board(files={"NOTE.ANS": OLD_NOTE})
        headings = [b"Signalled %d" % i for i in range(len(self.DELAYS_MS))]
        callers = [NoteCaller(self.door(board)) for _ in headings]
        in_parallel(to_colour_prompt, list(zip(callers, headings)))

        for nc, delay in zip(callers, self.DELAYS_MS):
            nc.c.send(b"1")
            time.sleep(delay / 1000.0)
            nc.door.signal(sig)
        codes = [nc.door.wait(timeout=5) for nc in callers]
        want = -signal.SIGKILL if sig == signal.SIGKILL else 1
        self.assertEqual(codes, [want] * len(callers))
        note = board.read("NOTE.ANS")
        winner = whole_note_among(note, headings) if note != OLD_NOTE else b"(the old note)"
        self.assertIsNotNone(winner, "a cut or mixed note after %s: %r" % (sig.name, note[-200:]))
        if sig != signal.SIGKILL:
            # The signal waits for the save and the exit record is written.
            self.assertEqual(stray_temp_files(board.dir), [])
            self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)

        nc = NoteCaller(self.door(board))
        nc.pass_welcome()
        nc.write_up_to_question(b"Later door", lines_of(b"Later door"))
        nc.save(b"1")
        self.assertEqual(whole_note_among(board.read("NOTE.ANS"), [b"Later door"]), b"Later door")
        self.assertEqual(nc.leave(), 0)


class ManyDoorsOnOneNote(DoorCase):
    """Fifty doors on one board save their notes at the same moment: the
    note is exactly one of them, whole, and no temporary file is left."""

    DOORS = 50

    def test_fifty_saves_at_once_leave_one_whole_note(self):
        board = self.board(files={"NOTE.ANS": OLD_NOTE})
        headings = [b"Door %02d" % i for i in range(self.DOORS)]
        callers = [NoteCaller(self.door(board)) for _ in headings]
        in_parallel(to_colour_prompt, list(zip(callers, headings)))
        starts = [nc.c.mark() for nc in callers]
        for nc in callers:
            nc.c.send(b"1")

        def back_at_menu(pair):
            nc, start = pair
            nc.c.recv_until(b"Savin' your message ...", start=start)
            nc.menu(start)
        in_parallel(back_at_menu, list(zip(callers, starts)))
        note = board.read("NOTE.ANS")
        self.assertIsNotNone(whole_note_among(note, headings), note[-300:])
        self.assertEqual(stray_temp_files(board.dir), [])
        # Every save recorded, after the note found there; the last is the note.
        history = board.path("NOTE.ANS.history")
        entries = sorted(n for n in os.listdir(history) if not n.startswith("."))
        self.assertEqual(entries, ["%010d.note" % n for n in range(1, self.DOORS + 2)])
        with open(os.path.join(history, entries[-1]), "rb") as f:
            self.assertTrue(f.read().endswith(note))
        in_parallel(lambda nc: self.assertEqual(nc.leave(), 0), callers)


class SharedNoteThroughLinks(DoorCase):
    """Two boards whose NOTE.ANS are symbolic links to one shared file: a
    note saved on either board is the note both boards read, and both links
    stay links."""

    def test_note_saved_on_either_board_is_read_on_both(self):
        shared_dir = tempfile.mkdtemp(prefix="pinwall-shared-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", shared_dir]))
        shared = os.path.join(shared_dir, "WALL.ANS")
        with open(shared, "wb") as f:
            f.write(OLD_NOTE)
        os.chmod(shared, 0o6664)
        boards = [self.board(), self.board()]
        for board in boards:
            os.symlink(shared, board.path("NOTE.ANS"))
        for writer, heading in ((0, b"From board A"), (1, b"From board B")):
            nc = NoteCaller(self.door(boards[writer]))
            nc.pass_welcome()
            nc.write_up_to_question(heading, lines_of(heading))
            nc.save(b"1")
            self.assertEqual(nc.leave(), 0)
            for board in boards:
                self.assertTrue(os.path.islink(board.path("NOTE.ANS")))
                reader = NoteCaller(self.door(board))
                reader.pass_welcome()
                start = reader.c.mark()
                reader.c.send(b"R")
                reader.c.recv_until(NOTE_END, start=start)
                self.assertIn(note_of(heading), reader.c.received[start:])
                reader.c.close()
                self.assertEqual(reader.door.wait(), 1)
        self.assertEqual(os.stat(shared).st_mode & 0o7777, 0o664, "set-ID bits came across")
        # Nothing left beside the shared note but its one history: the note
        # found there, then each board's save.
        self.assertEqual(sorted(os.listdir(shared_dir)), ["WALL.ANS", "WALL.ANS.history"])
        history = os.path.join(shared_dir, "WALL.ANS.history")
        entries = sorted(n for n in os.listdir(history) if not n.startswith("."))
        self.assertEqual(entries, ["%010d.note" % n for n in (1, 2, 3)])
        with open(os.path.join(history, entries[0]), "rb") as f:
            self.assertTrue(f.read().endswith(OLD_NOTE))
        for name, heading in zip(entries[1:], (b"From board A", b"From board B")):
            with open(os.path.join(history, name), "rb") as f:
                entry = f.read()
            self.assertIn(b"\nkind saved\n", entry)
            self.assertIn(b"\nheading " + heading + b"\n", entry)
            self.assertIn(note_of(heading), entry)


    def test_a_link_target_longer_than_256_bytes_gets_the_note(self):
        # The target read whole: 258 bytes absolute, 263 bytes relative to
        # the link's directory; the save goes there, and nowhere beside.
        for how, length in (("absolute", 258), ("relative", 263)):
            with self.subTest(how):
                board = self.board()
                base = board.path("shared") if how == "absolute" else "shared"
                room = length - len(base) - len("/WALL.ANS") - 1  # one "/" before the directory
                target = base + "/" + "d" * room + "/WALL.ANS"
                self.assertEqual(len(target), length)
                os.makedirs(os.path.join(board.dir, os.path.dirname(target)))
                with open(os.path.join(board.dir, target), "wb") as f:
                    f.write(OLD_NOTE)
                os.symlink(target, board.path("NOTE.ANS"))
                nc = NoteCaller(self.door(board))
                nc.pass_welcome()
                nc.write_up_to_question(b"Long link", lines_of(b"Long link"))
                nc.save(b"1")
                self.assertEqual(nc.leave(), 0)
                with open(os.path.join(board.dir, target), "rb") as f:
                    self.assertIn(note_of(b"Long link"), f.read())
                self.assertTrue(os.path.islink(board.path("NOTE.ANS")))
                self.assertEqual(sorted(n for n in os.listdir(board.dir) if n.startswith("NOTE")),
                                 ["NOTE.ANS"])

    def test_a_link_that_cannot_be_followed_is_a_failed_save(self):
        board = self.board()
        # NOTE.ANS names a link 3,000 bytes deep whose own relative target
        # of 2,000 bytes, put after that link's directory, is longer than a
        # path can be: the door cannot say where the note would go.
        deep = "/".join(["d" * 199] * 15)
        os.makedirs(board.path(deep))
        os.symlink(deep + "/hop", board.path("NOTE.ANS"))
        os.symlink("/".join(["e" * 199] * 10) + "/WALL.ANS", board.path(deep + "/hop"))
        nc = NoteCaller(self.door(board))
        nc.pass_welcome()
        nc.write_up_to_question(b"Nowhere", lines_of(b"Nowhere"))
        nc.save_failed(b"1")
        self.assertEqual(nc.leave(), 0)
        self.assertTrue(os.path.islink(board.path("NOTE.ANS")))
        self.assertEqual(os.listdir(board.path(deep)), ["hop"])


class DisksThatFailUnderTheExitRecord(DoorCase):
    """EXITINFO.BBS on a file system that is read-only, or full, when the
    door writes it back (the record is a link into a small tmpfs): the old
    record stays whole, and the sysop is told on the screen the door leaves
    and in the trace."""

    def mounted(self, size):
        d = tempfile.mkdtemp(prefix="pinwall-mnt-")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", d], check=True)
        self.addCleanup(os.rmdir, d)
        self.addCleanup(subprocess.run, ["umount", d], check=False)
        return d

    @unittest.skipUnless(MOUNT_OK, "mounting a tmpfs needs root with mount rights")
    def test_record_that_cannot_be_written_is_told_to_the_sysop(self):
        for how, error in (("read-only", "Read-only file system"), ("full", "No space left")):
            with self.subTest(file_system=how):
                d = self.mounted("16k")
                record = bytes((i * 7) % 251 for i in range(EXIT_RECORD_SIZE))
                with open(os.path.join(d, "EXITINFO.BBS"), "wb") as f:
                    f.write(record)
                if how == "read-only":
                    subprocess.run(["mount", "-o", "remount,ro", d], check=True)
                else:
                    fill(d)
                board = self.board()
                os.symlink(os.path.join(d, "EXITINFO.BBS"), board.path("EXITINFO.BBS"))
                trace = board.path("trace.txt")
                door = TmuxDoor(board, env={"TZ": "UTC", "MARIGOLD_TRACE": trace})
                self.addCleanup(door.close)
                nc = NoteCaller(door)
                nc.pass_welcome()
                self.assertEqual(nc.leave(), 0)
                rows = door.wait_screen("EXITINFO.BBS not written")
                told = "".join(rows)  # the line wraps at the pane's edge
                self.assertIn(error, told[told.index("EXITINFO.BBS not written"):])
                with open(trace, "rb") as f:
                    traced = f.read()
                self.assertIn(b"not written: ", traced)
                self.assertNotIn(b"start-up failure", traced)
                with open(os.path.join(d, "EXITINFO.BBS"), "rb") as f:
                    self.assertEqual(f.read(), record)
                self.assertNotIn(b"EXITINFO", nc.c.received)


if __name__ == "__main__":
    unittest.main()
