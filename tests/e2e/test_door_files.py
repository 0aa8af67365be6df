"""The door files of today's boards, node directories, start-up failures told
to the sysop and the run's trace, on the real binary."""
import os
import socket
import subprocess
import threading
import time
import unittest

import harness
from harness import BIN, Board, Caller, Door, door_env, dorinfo
from test_note_door import NoteCaller, NOTE_LEAD_IN, NOTE_END, pinwal_dat


def lines(items, end=b"\r\n"):
    return b"".join((i.encode() if isinstance(i, str) else i) + end for i in items)


def door32(comm, handle, rate="38400", name="Ada Caller", node="3", end=b"\r\n"):
    return lines([str(comm), str(handle), rate, "Mystic 1.12", "7", name, "Ada", "100", "30",
                  "1", node], end)


def door_sys(name="Ada Caller", end=b"\r\n", port="COM1:", rate="38400"):
    items = [""] * 52
    items[0], items[1], items[3] = port, rate, "2"
    items[9], items[10], items[14], items[18], items[19] = name, "Taipei", "100", "30", "GR"
    items[34], items[35] = "Sam Sysop", "Ada"
    return lines(items, end)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def record_name(record):
    """The caller's name in a 1,493-byte exit record (a length-prefixed text)."""
    n = record[0xF1]
    return record[0xF2:0xF2 + n]


class Started:
    """A door a test board started itself: its process and the caller's end."""

    def __init__(self, proc, caller):
        self.proc = proc
        self.caller = caller

    def wait(self, timeout=10.0):
        try:
            rc = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("door did not end")
        self.stdout, self.stderr = self.proc.communicate()
        return rc

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.caller.close()


class InheritedDoor(Started):
    """build/pinwall started as a board that hands over an open socket: the
    descriptor stays open in the door, named by DOOR32.SYS."""

    def __init__(self, board, files_dir, comm=2, env=None, end=b"\r\n", name="Ada Caller", node="3"):
        mine, theirs = socket.socketpair()
        handle = theirs.fileno()
        with open(os.path.join(files_dir, "DOOR32.SYS"), "wb") as f:
            f.write(door32(comm, handle, name=name, end=end, node=node))
        proc = subprocess.Popen([BIN], cwd=board.dir, pass_fds=(handle,),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=door_env(None, extra=env))
        theirs.close()
        super().__init__(proc, Caller(mine))


class Case(unittest.TestCase):
    def board(self, **kw):
        kw.setdefault("info", False)
        board = Board(sample=True, **kw)
        self.addCleanup(board.cleanup)
        return board

    def node_dir(self, board, name):
        path = os.path.join(board.dir, name)
        os.makedirs(path)
        return path


class Door32Sys(Case):
    def test_inherited_socket_runs_the_door_with_both_line_ends(self):
        for end in (b"\r\n", b"\n"):
            with self.subTest(end=end):
                board = self.board()
                door = InheritedDoor(board, board.dir, end=end, env={"TZ": "UTC"})
                self.addCleanup(door.kill)
                nc = NoteCaller(door)
                nc.pass_welcome()
                # A telnet handle: the door opens with its telnet negotiation.
                self.assertTrue(door.caller.received.startswith(b"\xff\xfb\x01\xff\xfb\x03"))
                self.assertEqual(nc.leave(), 0)
                self.assertEqual(door.stderr, b"")
                self.assertEqual(record_name(board.read("EXITINFO.BBS")), b"Ada Caller")

    def test_a_node_out_of_range_reads_as_no_node_line(self):
        # 65537 would wrap round to node 1; "3abc" would read as 3.
        for node in ("65537", "3abc"):
            with self.subTest(node=node):
                board = self.board()
                trace = board.path("run.trace")
                door = InheritedDoor(board, board.dir, node=node, env={"MARIGOLD_TRACE": trace, "TZ": "UTC"})
                self.addCleanup(door.kill)
                nc = NoteCaller(door)
                nc.pass_welcome()
                self.assertEqual(nc.leave(), 0)
                with open(trace, "rb") as f:
                    said = f.read()
                self.assertIn(b"rate 38400, port COM1, node 0, ", said)

    def test_a_handle_that_is_no_number_is_traced_as_written(self):
        board = self.board()
        trace = board.path("run.trace")
        board.write("DOOR32.SYS", door32(2, "abc"))
        door = Door(board, link=None, env={"MARIGOLD_TRACE": trace})
        self.assertEqual(door.wait(), 0)
        with open(trace, "rb") as f:
            said = f.read()
        self.assertIn(b"door file line: comm type 2, handle abc\n", said)
        self.assertIn(b'start-up failure: DOOR32.SYS names handle "abc"', said)

    def test_bad_handle_is_a_start_up_failure_that_writes_nothing(self):
        board = self.board()
        trace = board.path("run.trace")
        board.write("DOOR32.SYS", door32(2, 77))  # never open in the door
        door = Door(board, link=None, env={"MARIGOLD_TRACE": trace})
        self.assertEqual(door.wait(), 0)
        self.assertEqual(door.stderr, b"pinwall: DOOR32.SYS names handle 77 for the caller's line, "
                                      b"which is not an open descriptor\n")
        self.assertFalse(board.exists("EXITINFO.BBS"))
        self.assertFalse(board.exists("NOTE.ANS"))
        with open(trace, "rb") as f:
            self.assertIn(b"start-up failure: DOOR32.SYS names handle 77", f.read())


class DoorSys(Case):
    def test_door_sys_over_a_tcp_line_with_both_line_ends(self):
        for end in (b"\r\n", b"\n"):
            with self.subTest(end=end):
                board = self.board(files={"door.sys": door_sys(end=end)})
                door = Door(board, env={"TZ": "UTC"})
                self.addCleanup(door.kill)
                nc = NoteCaller(door)
                nc.pass_welcome()
                self.assertEqual(nc.leave(), 0)
                self.assertEqual(record_name(board.read("EXITINFO.BBS")), b"Ada Caller")


class NodeDirectories(Case):
    def test_two_nodes_at_once_keep_their_own_files_and_one_whole_note(self):
        board = self.board()
        node1 = self.node_dir(board, "node1")
        node2 = self.node_dir(board, "node2")
        with open(os.path.join(node1, "DORINFO1.DEF"), "wb") as f:
            f.write(dorinfo(baud=38400, user=("First", "Caller")))
        doors = [
            Door(board, env={"MARIGOLD_NODE_DIR": node1, "TZ": "UTC"}),
            InheritedDoor(board, node2, env={"MARIGOLD_NODE_DIR": node2, "TZ": "UTC"},
                          name="Second Caller"),
        ]
        for d in doors:
            self.addCleanup(d.kill)
        callers = [NoteCaller(d) for d in doors]
        for n, nc in enumerate(callers):
            nc.pass_welcome()
            nc.write_up_to_question(b"from node %d" % (n + 1),
                                    [b"node %d line %d" % (n + 1, i) for i in range(9)])
        # Both save at the same moment.
        savers = [threading.Thread(target=nc.save, args=(b"5",)) for nc in callers]
        for t in savers:
            t.start()
        for t in savers:
            t.join(15)
        for nc in callers:
            self.assertEqual(nc.leave(), 0)

        self.assertEqual(record_name(read_file(os.path.join(node1, "EXITINFO.BBS"))), b"First Caller")
        self.assertEqual(record_name(read_file(os.path.join(node2, "EXITINFO.BBS"))), b"Second Caller")
        self.assertFalse(board.exists("EXITINFO.BBS"))
        note = board.read("NOTE.ANS")
        self.assertTrue(note.startswith(NOTE_LEAD_IN) and note.endswith(NOTE_END))
        self.assertEqual(note.count(NOTE_LEAD_IN), 1)
        winner = 1 if b"from node 1" in note else 2
        loser = 3 - winner
        for i in range(9):
            self.assertIn(b"node %d line %d" % (winner, i), note)
        self.assertNotIn(b"node %d" % loser, note)




class SampleBoard(unittest.TestCase):
    def test_holds_no_door_file(self):
        # A board set up from the sample must never run on a stale caller.
        names = {n.upper() for n in os.listdir(harness.SAMPLE_BOARD)}
        stale = {n for n in names if n.startswith("DORINFO") or n in ("DOOR32.SYS", "DOOR.SYS", "EXITINFO.BBS")}
        self.assertEqual(stale, set())


class StartupFailures(Case):
    """Each failure is one English line on standard error and exit code 0."""

    def test_each_failure_is_told_in_one_line(self):
        port = harness.unused_port()
        cases = [
            ("no door file", {}, None, {}, b"no door file (DORINFO0.DEF, DORINFO1.DEF, DOOR32.SYS, DOOR.SYS) in %s/"),
            ("closed port", {"DORINFO1.DEF": dorinfo(baud=2400)}, "tcp:127.0.0.1:%d" % port, {},
             b"cannot open the caller's line tcp:127.0.0.1:%d: Connection refused; "
             b"the door file gives a caller at 2400 bps" % port),
            ("rate, no line", {"DORINFO1.DEF": dorinfo(baud=2400)}, None, {},
             b"no caller's line is set (MARIGOLD_LINK); the door file gives a caller at 2400 bps"),
            ("missing descriptor", {"DORINFO1.DEF": dorinfo(baud=2400)}, "fd:55", {},
             b"cannot open the caller's line fd:55: the descriptor is not open; "
             b"the door file gives a caller at 2400 bps"),
            ("bad node", {"DORINFO1.DEF": dorinfo()}, None, {"MARIGOLD_NODE": "two"},
             b"MARIGOLD_NODE=two is not a node number (0 to 32767)"),
            ("unknown comm type", {"DOOR32.SYS": door32(7, 0)}, None, {},
             b"DOOR32.SYS gives comm type 7; the door knows 0 (local), 1 (serial), 2 (telnet)"),
            # Numbers that would wrap round to another one are no numbers.
            ("comm type past 32 bits", {"DOOR32.SYS": door32("4294967298", 0)}, None, {},
             b'DOOR32.SYS gives comm type "4294967298", which is not a number; '
             b"the door knows 0 (local), 1 (serial), 2 (telnet)"),
        ] + [("handle %s" % handle, {"DOOR32.SYS": door32(2, handle)}, None, {},
              b'DOOR32.SYS names handle "%s" for the caller\'s line, which is not a number' % handle.encode())
             for handle in ("4294967299", "-4294967293", "3abc", "abc")]
        for name, files, link, env, message in cases:
            with self.subTest(name):
                board = self.board(files=files)
                started = time.monotonic()
                door = Door(board, link=link, env=env)
                self.assertEqual(door.wait(), 0)
                self.assertLess(time.monotonic() - started, 5)
                if b"%s" in message:
                    message = message % os.path.realpath(board.dir).encode()
                self.assertEqual(door.stderr, b"pinwall: " + message + b"\n")

    def test_the_line_stays_on_the_sysops_terminal_after_the_door(self):
        board = self.board()  # no door file
        door = harness.TmuxDoor(board, link=None)
        self.addCleanup(door.close)
        self.assertEqual(door.wait(), 0)
        # The line is longer than the pane is wide: it wraps.
        want = "pinwall: no door file (DORINFO0.DEF, DORINFO1.DEF, DOOR32.SYS, DOOR.SYS) in %s/" % os.path.realpath(
            board.dir)
        deadline = time.monotonic() + 5
        while want not in "".join(door.screen()):
            self.assertLess(time.monotonic(), deadline, "\n".join(door.screen()))
            time.sleep(0.1)

    def test_nothing_on_standard_error_when_it_is_the_callers_line(self):
        board = self.board()  # no door file
        mine, theirs = socket.socketpair()
        proc = subprocess.Popen([BIN], cwd=board.dir, stdin=theirs, stdout=theirs, stderr=theirs,
                                env=door_env("stdio"))
        theirs.close()
        caller = Caller(mine)
        self.assertEqual(proc.wait(10), 0)
        caller.wait_closed(5)
        self.assertNotIn(b"pinwall:", caller.received)
        caller.close()


class Trace(Case):
    def test_each_run_appends_one_block_with_what_it_found(self):
        board = self.board(files={"DORINFO1.DEF": dorinfo(baud=38400, user=("Lin", "Mei"))})
        trace = board.path("run.trace")
        with open(trace, "wb") as f:
            f.write(b"earlier text\n")
        door = Door(board, env={"MARIGOLD_TRACE": trace, "TZ": "UTC"})
        self.addCleanup(door.kill)
        nc = NoteCaller(door)
        nc.pass_welcome()
        self.assertEqual(nc.leave(), 0)
        self.assertNotIn(b"DORINFO1.DEF", door.caller.received)  # never sent to the caller
        # A second run, ending at start-up.
        os.remove(board.path("DORINFO1.DEF"))
        second = Door(board, link=None, env={"MARIGOLD_TRACE": trace})
        self.assertEqual(second.wait(), 0)

        with open(trace, "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b"earlier text\n--- pinwall "))
        blocks = text.split(b"--- pinwall ")[1:]
        self.assertEqual(len(blocks), 2)
        first = blocks[0]
        self.assertIn(b", pid %d\n" % door.proc.pid, first)
        for line in [b"door file: DORINFO1.DEF (DORINFO)\n",
                     b"door file says: user \"Lin Mei\" (alias \"\"), location \"Taipei\", rate 38400, "
                     b"port COM1, node 1, graphics 1, security 100, minutes left 60",
                     b"exit record: none taken; one of kind 1 is made at exit\n",
                     b"link: tcp:127.0.0.1:",
                     b", caller connected at 38400 bps, telnet off\n",
                     b"caller: ANSI, terminal ansi-bbs, text big5\n",
                     b"caller profile: chosen by settings\n",
                     b"exit: 0, normal end\n--- ended "]:
            self.assertIn(line, first)
        self.assertIn(b"start-up failure: no door file", blocks[1])
        self.assertIn(b"exit: 0, start-up failure, the door did not run\n--- ended ", blocks[1])


class TraceOfFilesNotWritten(Case):
    def test_a_note_that_cannot_be_saved_is_in_the_trace(self):
        board = self.board(files={"DORINFO1.DEF": dorinfo(baud=38400),
                                  "PINWAL.DAT": pinwal_dat("missing/NOTE.ANS")})
        trace = board.path("run.trace")
        door = Door(board, env={"MARIGOLD_TRACE": trace, "TZ": "UTC"})
        self.addCleanup(door.kill)
        nc = NoteCaller(door)
        nc.pass_welcome()
        nc.write_up_to_question(b"New", [b"new text"] + [b""] * 8)
        nc.save_failed(b"1")
        self.assertEqual(nc.leave(), 0)
        text = read_file(trace)
        self.assertRegex(text, rb"\nnot written: missing/NOTE.ANS \(.+\)\n")
        self.assertNotIn(b"not written", door.caller.received)


if __name__ == "__main__":
    unittest.main()
