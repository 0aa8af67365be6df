"""pinwall-note on a board whose history the real door wrote: a note found
there, a save by a caller on node 1 and one on node 2, then a caller on a
UTF-8 VT terminal reads the note back. list, show, restore and export are checked
against that, show and export against the very screen the door gave its
caller, and every error leaves the note and its history as they were."""
import os
import pwd
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

import harness
from harness import Board, CallerScreen
from test_note_door import FAKE_TIME, MENU_PROMPT, OLD_NOTE, WELCOME_END, DoorCase, NoteCaller, big5
from harness import dorinfo

NOTE_TOOL = os.environ.get("PINWALL_NOTE_BIN") or os.path.join(os.path.dirname(harness.BIN), "pinwall-note")

FIRST_HEADING = big5("公告") + b"News"
FIRST_LINES = [big5("大家好, 歡迎來到金盞花站。"), b"plain ASCII line"] + [b""] * 7
SECOND_HEADING = b"Vandal"
SECOND_LINES = [b"this wall is mine now"] + [b""] * 8


def run_tool(board_dir, *args, env=None, user=None):
    full = dict(os.environ, TZ="UTC", LANG="C.UTF-8")
    full.pop("LC_ALL", None)
    full.pop("LC_CTYPE", None)
    full.update(env or {})
    as_user = {}
    if user is not None:
        entry = pwd.getpwnam(user)
        as_user = {"user": entry.pw_uid, "group": entry.pw_gid, "extra_groups": []}
    return subprocess.run([NOTE_TOOL, *args], cwd=board_dir, env=full, capture_output=True,
                          timeout=60, **as_user)


def cells(screen):
    """Every cell of a libvterm screen: character, foreground, bold, background."""
    out = []
    for row in range(screen.rows):
        for col in range(screen.cols):
            cell = screen._cell(row, col)
            bg = cell.bg[1] if cell.bg[0] & harness._VTERM_COLOR_INDEXED else None
            out.append((screen.char(row, col), screen.fg(row, col), screen.bold(row, col), bg))
    return out


def screen_text(screen):
    return "\n".join(screen.text(row) for row in range(screen.rows))


def history_files(board):
    history = board.path("NOTE.ANS.history")
    out = {}
    for name in sorted(os.listdir(history)):
        with open(os.path.join(history, name), "rb") as f:
            out[name] = f.read()
    return out


class NoteToolCase(DoorCase):
    """The board, made once per test by the door itself."""

    def setUp(self):
        self.b = self.board(files={"NOTE.ANS": OLD_NOTE})
        first = NoteCaller(self.door(self.b, faketime=FAKE_TIME))
        first.pass_welcome()
        first.write_up_to_question(FIRST_HEADING, FIRST_LINES)
        first.save(b"5")
        self.assertEqual(first.leave(), 0)
        self.first_note = self.b.read("NOTE.ANS")

        # The next call: another caller, and no exit record left by the last.
        os.remove(self.b.path("EXITINFO.BBS"))
        os.remove(self.b.path("DORINFO1.DEF"))
        self.b.write("DORINFO2.DEF", dorinfo(baud=38400, user=("Chen", "Ming")))
        second = NoteCaller(self.door(self.b, faketime=FAKE_TIME, env={"MARIGOLD_NODE": "2"}))
        second.pass_welcome()
        second.write_up_to_question(SECOND_HEADING, SECOND_LINES)
        second.save(b"4")
        self.assertEqual(second.leave(), 0)
        self.second_note = self.b.read("NOTE.ANS")

        # A caller on a UTF-8 VT terminal reads the note back.
        reader = self.door(self.b, env={"MARIGOLD_NODE": "2", "MARIGOLD_CALLER_TERM": "vt", "MARIGOLD_CALLER_CHARSET": "utf8"})
        self.vt_caller = reader.caller
        self.vt_caller.recv_until(WELCOME_END.decode("big5").encode("utf-8"))
        self.vt_caller.send(b" ")
        self.vt_caller.recv_until(MENU_PROMPT.decode("big5").strip().encode("utf-8"))
        self.vt_caller.send(b"R")

    def door_screen_of_the_note(self, want):
        """The VT caller's screen once the door has drawn the note (what the
        caller received, on libvterm), waited for until it equals `want`."""
        deadline = time.monotonic() + 10
        while True:
            screen = CallerScreen(self.vt_caller.received, utf8=True)
            got = cells(screen)
            if got == want or time.monotonic() > deadline:
                return got
            self.vt_caller.recv_for(0.05)


class ListShowRestore(NoteToolCase):
    def test_list_gives_every_entry_newest_first_in_the_sysops_locale(self):
        result = run_tool(self.b.dir, "list")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode("utf-8").splitlines()
        self.assertEqual(lines[0].split(), ["No.", "When", "Author", "Node", "Heading"])
        rows = [line.split(None, 1)[0] for line in lines[1:-1]]
        self.assertEqual(rows, ["3", "2", "1"])
        self.assertEqual(lines[-1], "Note 3 is the note now.")
        want = [  # number, author, node, heading
            ("3", "Chen Ming", "2", "Vandal"),
            ("2", "Lin Mei", "1", "公告News"),
            ("1", "(unknown)", "-", "(found on disk)"),
        ]
        for line, (number, author, node, heading) in zip(lines[1:], want):
            # A save's own time (the door's clock); a note found, its file's.
            if author != "(unknown)":
                self.assertTrue(line.split()[1].startswith("2026-01-01"), line)
            self.assertIn("  %s " % author, line)
            self.assertRegex(line, r"\s%s  %s$" % (node, heading.replace("(", r"\(").replace(")", r"\)")))

        big5_out = run_tool(self.b.dir, "list", env={"LC_ALL": "zh_TW.BIG5"})
        self.assertEqual(big5_out.returncode, 0, big5_out.stderr)
        self.assertIn(b"  1  " + FIRST_HEADING + b"\n", big5_out.stdout)

        # A note changed by hand since the last save is none of the entries.
        self.b.write("NOTE.ANS", OLD_NOTE + b"!")
        changed = run_tool(self.b.dir, "list").stdout.decode("utf-8").splitlines()
        self.assertEqual(changed[-1], "The note now is none of these; the next save records it first.")

    def test_show_draws_the_screen_the_door_gave_its_caller(self):
        shown = run_tool(self.b.dir, "show")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        want = cells(CallerScreen(shown.stdout, utf8=True))
        self.assertIn("this wall is mine now", screen_text(CallerScreen(shown.stdout, utf8=True)))
        self.assertEqual(self.door_screen_of_the_note(want), want)
        # An entry by number: the first caller's note, its Chinese as UTF-8.
        earlier = run_tool(self.b.dir, "show", "2")
        self.assertEqual(earlier.returncode, 0, earlier.stderr)
        screen = CallerScreen(earlier.stdout, utf8=True)
        row = [screen.text(r) for r in range(screen.rows)].index("  公告News")
        self.assertEqual((screen.fg(row, 2), screen.bold(row, 2)), (6, True))  # colour key 5: bright cyan
        # Under a Big5 locale the Chinese stays Big5.
        in_big5 = run_tool(self.b.dir, "show", "2", env={"LC_ALL": "zh_TW.BIG5"})
        self.assertEqual(in_big5.returncode, 0, in_big5.stderr)
        self.assertIn(FIRST_HEADING, in_big5.stdout)
        self.assertNotIn("公告".encode("utf-8"), in_big5.stdout)

    def test_restore_puts_the_note_back_and_keeps_the_one_replaced(self):
        # The door kept its default count; a shell that keeps none drops
        # nothing on a restore.
        result = run_tool(self.b.dir, "restore", "2", env={"PINWALL_HISTORY": "0"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.b.read("NOTE.ANS"), self.first_note)
        listed = run_tool(self.b.dir, "list").stdout.decode("utf-8").splitlines()
        self.assertEqual([line.split(None, 1)[0] for line in listed[1:-1]], ["4", "3", "2", "1"])
        self.assertTrue(listed[1].split()[0] == "4" and listed[1].endswith("公告News (restore of 2)"), listed[1])
        self.assertEqual(listed[-1], "Note 4 is the note now.")
        replaced = run_tool(self.b.dir, "show", "3")
        self.assertIn("this wall is mine now", screen_text(CallerScreen(replaced.stdout, utf8=True)))
        with open(os.path.join(self.b.dir, "NOTE.ANS.history", "0000000003.note"), "rb") as f:
            self.assertTrue(f.read().endswith(self.second_note))
        log = self.b.read("MGOLD.LOG")
        self.assertEqual(log.count(b"\r\n"), 1, log)
        self.assertIn(b"note 2 of the history restored by", log)

    def test_a_user_who_may_only_read_lists_shows_and_exports(self):
        """An export job as the web server's user: the board and its history
        belong to another user (to root, the job runs as nobody; else the
        write bits are taken away). Every reading command gives what the
        owner gets and leaves every file as it was; a restore fails."""
        history = self.b.path("NOTE.ANS.history")
        pages = tempfile.mkdtemp(prefix="pinwall-pages-")
        self.addCleanup(shutil.rmtree, pages, True)
        os.chmod(pages, 0o777)
        owned = [self.b.path("NOTE.ANS")] + [os.path.join(history, n) for n in os.listdir(history)]
        modes = {path: os.stat(path).st_mode & 0o7777 for path in owned + [self.b.dir, history]}
        self.addCleanup(lambda: [os.chmod(path, mode) for path, mode in modes.items()])
        os.chmod(self.b.dir, 0o755)
        for path in owned:
            os.chmod(path, 0o444)
        os.chmod(history, 0o555)
        reader = "nobody" if os.geteuid() == 0 else None
        if reader is None and os.access(history, os.W_OK):
            self.skipTest("no user here that may only read the history")
        try:
            if run_tool(self.b.dir, user=reader).returncode != 2:
                self.skipTest("the reading user cannot run %s" % NOTE_TOOL)
        except PermissionError:
            self.skipTest("the reading user cannot run %s" % NOTE_TOOL)

        note, files = self.b.read("NOTE.ANS"), history_files(self.b)
        for args in (["list"], ["show"], ["show", "2"], ["export", "2", "--html", "PAGE"]):
            with self.subTest(args=args):
                got = run_tool(self.b.dir, *[os.path.join(pages, "reader.html") if a == "PAGE" else a for a in args],
                               user=reader)
                self.assertEqual((got.returncode, got.stderr), (0, b""))
                owner = run_tool(self.b.dir, *[os.path.join(pages, "owner.html") if a == "PAGE" else a for a in args])
                self.assertEqual(got.stdout, owner.stdout)
                self.assertEqual(history_files(self.b), files)
        with open(os.path.join(pages, "reader.html"), "rb") as a, open(os.path.join(pages, "owner.html"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        restore = run_tool(self.b.dir, "restore", "2", user=reader)
        self.assertEqual(restore.returncode, 1)
        self.assertIn(b"NOTE.ANS.history/.lock: Permission denied", restore.stderr)
        self.assertEqual(self.b.read("NOTE.ANS"), note)
        self.assertEqual(history_files(self.b), files)

    def test_errors_say_what_is_missing_and_change_nothing(self):
        empty = tempfile.mkdtemp(prefix="pinwall-noboard-")
        self.addCleanup(shutil.rmtree, empty, True)
        no_note = Board(sample=True)
        self.addCleanup(no_note.cleanup)
        cases = [  # directory, arguments, exit code, message
            (empty, ["list"], 1, b"no PINWAL.DAT here"),
            (empty, ["show"], 1, b"no PINWAL.DAT here"),
            (no_note.dir, ["show"], 1, b"no note file at NOTE.ANS"),
            (no_note.dir, ["list"], 1, b"no note file at NOTE.ANS and no history"),
            (self.b.dir, ["show", "9"], 1, b"no note number 9 in the history"),
            (self.b.dir, ["restore", "9"], 1, b"no note number 9 in the history"),
            (self.b.dir, ["export", "9", "--html", "x.html"], 1, b"no note number 9"),
            (self.b.dir, ["restore"], 2, b"usage: pinwall-note"),
            (self.b.dir, ["restore", "0"], 2, b"usage: pinwall-note"),
            (self.b.dir, ["restore", "two"], 2, b"usage: pinwall-note"),
            (self.b.dir, ["export", "--html"], 2, b"usage: pinwall-note"),
            (self.b.dir, ["list", "3"], 2, b"usage: pinwall-note"),
            (self.b.dir, ["erase"], 2, b"usage: pinwall-note"),
            (self.b.dir, [], 2, b"usage: pinwall-note"),
        ]
        note, history = self.b.read("NOTE.ANS"), history_files(self.b)
        for directory, args, code, message in cases:
            with self.subTest(args=args, directory=directory):
                result = run_tool(directory, *args)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.b.read("NOTE.ANS"), note)
                self.assertEqual(history_files(self.b), history)
        self.assertFalse(self.b.exists("x.html"))
        self.assertFalse(no_note.exists("NOTE.ANS.history"))


class HistorySetting(DoorCase):
    def test_a_count_out_of_range_is_a_start_up_failure_naming_it(self):
        for value in ("-1", "many", "100001"):
            with self.subTest(value=value):
                board = self.board()
                door = self.door(board, env={"PINWALL_HISTORY": value})
                self.assertEqual(door.wait(), 0)
                self.assertIn(b"PINWALL_HISTORY=" + value.encode(), door.stderr)


def chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def read_png(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


# The sixteen PC colours as the page draws them, by ANSI index (+ 8 bright).
VGA = [(0, 0, 0), (0xAA, 0, 0), (0, 0xAA, 0), (0xAA, 0x55, 0), (0, 0, 0xAA), (0xAA, 0, 0xAA),
       (0, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55),
       (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55), (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF),
       (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF)]
CELL_W, CELL_H = 10, 20


def distance(p, q):
    return sum(abs(a - b) for a, b in zip(p, q))


@unittest.skipUnless(chromium(), "no chromium (scripts/deps.sh --test installs it)")
class HtmlExportInABrowser(NoteToolCase):
    def screenshot(self, page):
        profile = tempfile.mkdtemp(prefix="pinwall-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        shot = os.path.join(profile, "shot.png")
        args = [chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--force-device-scale-factor=1", "--hide-scrollbars",
                "--force-prefers-reduced-motion", "--window-size=800,480", "--screenshot=" + shot,
                "file://" + page]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        subprocess.run(args, capture_output=True, timeout=120, check=True)
        with open(shot, "rb") as f:
            return read_png(f.read())

    def test_the_page_shows_the_screen_the_door_gave_its_caller(self):
        page = os.path.join(self.b.dir, "wall.html")
        result = run_tool(self.b.dir, "export", "--html", page)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(page, "rb") as f:
            html = f.read().decode("utf-8")
        self.assertIn("this wall is mine now", re.sub(r"<[^>]+>", "", html))
        shown = cells(CallerScreen(run_tool(self.b.dir, "show").stdout, utf8=True))
        model = self.door_screen_of_the_note(shown)
        self.assertEqual(model, shown)
        width, height, pixels = self.screenshot(page)
        self.assertEqual((width, height), (800, 480))
        rows_drawn = max(i // 80 for i, c in enumerate(model) if c[0] != " ") + 1
        checked = 0
        for row in range(rows_drawn):
            for col in range(80):
                char, fg, bold, bg = model[row * 80 + col]
                if char == "":
                    continue  # the right half of a wide character
                wide = col + 1 < 80 and model[row * 80 + col + 1][0] == ""
                fore = VGA[(fg if fg is not None else 7) + (8 if bold else 0)]
                back = VGA[bg if bg is not None else 0]
                box = [pixels[y][x] for y in range(row * CELL_H, (row + 1) * CELL_H)
                       for x in range(col * CELL_W, (col + (2 if wide else 1)) * CELL_W)]
                with self.subTest(row=row, col=col, char=char):
                    if char == " ":
                        self.assertTrue(all(p == back for p in box), "a blank cell shows more than its background")
                        continue
                    # The background fills the cell around the glyph, and the
                    # glyph is drawn in its colour.
                    if char.isascii():
                        self.assertEqual(max(set(box), key=box.count), back)
                    self.assertTrue(any(distance(p, fore) < distance(p, back) and distance(p, back) > 90
                                        for p in box), "no pixel of the glyph's colour %s" % (fore,))
                    checked += 1
        self.assertGreater(checked, 100)
