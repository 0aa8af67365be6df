"""The door's settings and its start-up reports on the real binary, seen
from the sysop's side: a value a setting does not take stops the door with
one line that says so, every start-up failure says what happened (on
standard error and in the trace), and the trace is never written through a
symbolic link."""
import os
import stat
import unittest

from harness import Board, Door, dorinfo


def trace_run(board, trace, link=None, env=None, umask=None):
    """One run with MARIGOLD_TRACE=trace; the exit code and standard error."""
    def set_umask():
        os.umask(umask)
    door = Door(board, link=link, env=dict(env or {}, MARIGOLD_TRACE=trace),
                preexec_fn=set_umask if umask is not None else None)
    rc = door.wait()
    return rc, door.stderr.decode("utf-8", "replace")


LINE_FORMS = (b"a line the door knows (stdio, fd:N, tcp:HOST:PORT, listen:PORT, listen:HOST:PORT, "
              b"serial, /dev/...)")


class StartupFailures(unittest.TestCase):
    """Each case ends the door at start with exit code 0, one line on
    standard error, the same line in the trace and a last trace line that
    says the door did not run."""

    def check(self, cases, files):
        for name, env, message in cases:
            with self.subTest(name):
                board = Board(info=False, files=files)
                self.addCleanup(board.cleanup)
                where = os.path.realpath(board.dir)  # as the door names it
                env = {k: (v % where if "%s" in v else v) for k, v in env.items()}
                message = message % where.encode() if b"%s" in message else message
                trace = board.path("run.trace")
                rc, err = trace_run(board, trace, env=env)
                self.assertEqual(rc, 0)
                self.assertEqual(err, "pinwall: %s\n" % message.decode())
                with open(trace, "rb") as f:
                    text = f.read()
                self.assertIn(b"\nstart-up failure: " + message + b"\n", text)
                self.assertIn(b"\nexit: 0, start-up failure, the door did not run\n--- ended ", text)
                self.assertNotIn(b"normal end", text)

    def test_a_value_a_setting_does_not_take(self):
        cases = [
            ("charset utf-8", {"MARIGOLD_CALLER_CHARSET": "utf-8"},
             b"MARIGOLD_CALLER_CHARSET=utf-8 is not one of auto, big5, utf8"),
            ("charset UTF8", {"MARIGOLD_CALLER_CHARSET": "UTF8"},
             b"MARIGOLD_CALLER_CHARSET=UTF8 is not one of auto, big5, utf8"),
            ("charset latin1", {"MARIGOLD_CALLER_CHARSET": "latin1"},
             b"MARIGOLD_CALLER_CHARSET=latin1 is not one of auto, big5, utf8"),
            ("telnet yes", {"MARIGOLD_TELNET": "yes"}, b"MARIGOLD_TELNET=yes is not one of on, off"),
            ("console x", {"MARIGOLD_CONSOLE": "x"}, b"MARIGOLD_CONSOLE=x is not one of tty, none"),
            ("terminal wyse", {"MARIGOLD_CALLER_TERM": "wyse"},
             b"MARIGOLD_CALLER_TERM=wyse is not one of auto, ansi-bbs, vt"),
            ("local charset utf8", {"MARIGOLD_CHARSET": "utf8"}, b"MARIGOLD_CHARSET=utf8 is not one of big5, cp437"),
            ("line tpc:", {"MARIGOLD_LINK": "tpc:127.0.0.1:23"}, b"MARIGOLD_LINK=tpc:127.0.0.1:23 is not " + LINE_FORMS),
            ("listener on a named port", {"MARIGOLD_LINK": "listen:telnet"},
             b"MARIGOLD_LINK=listen:telnet is not " + LINE_FORMS),
            ("tcp without a port", {"MARIGOLD_LINK": "tcp:localhost"}, b"MARIGOLD_LINK=tcp:localhost is not " + LINE_FORMS),
            ("node 3a", {"MARIGOLD_NODE": "3a"}, b"MARIGOLD_NODE=3a is not a node number (0 to 32767)"),
            ("control bytes in a value", {"MARIGOLD_TELNET": "on\x1b[2J"},
             b"MARIGOLD_TELNET=on?[2J is not one of on, off"),
        ]
        # A door file that would run: only the setting stops the door.
        self.check(cases, {"DORINFO1.DEF": dorinfo(baud=2400)})

    def test_no_door_file_names_what_was_looked_for_and_where(self):
        cases = [
            ("no node set", {}, b"no door file (DORINFO0.DEF, DORINFO1.DEF, DOOR32.SYS, DOOR.SYS) in %s/"),
            ("node 1", {"MARIGOLD_NODE": "1"}, b"no door file (DORINFO1.DEF, DOOR32.SYS, DOOR.SYS) in %s/"),
            ("node 3", {"MARIGOLD_NODE": "3"},
             b"no door file (DORINFO3.DEF, DORINFO1.DEF, DOOR32.SYS, DOOR.SYS) in %s/"),
            ("node 10", {"MARIGOLD_NODE": "10"},
             b"no door file (DORINFOa.DEF, DORINFO1.DEF, DOOR32.SYS, DOOR.SYS) in %s/"),
            ("node directory that is not there", {"MARIGOLD_NODE_DIR": "%s/node3"},
             b"MARIGOLD_NODE_DIR=%s/node3: no such directory"),
            ("node directory that is a file", {"MARIGOLD_NODE_DIR": "%s/PLAIN"},
             b"MARIGOLD_NODE_DIR=%s/PLAIN is not a directory"),
        ]
        self.check(cases, {"PLAIN": b"not a directory\r\n"})


class TraceFile(unittest.TestCase):
    def setUp(self):
        # No door file: the run ends at once, and its block is appended.
        self.board = Board(info=False)
        self.addCleanup(self.board.cleanup)

    def test_a_trace_named_by_a_link_is_not_written(self):
        victim = self.board.path("victim")
        self.board.write("victim", b"the sysop's own file\n")
        absent = self.board.path("absent")
        for name, target in (("to an existing file", victim), ("dangling", absent)):
            with self.subTest(name):
                link = self.board.path("trace.link")
                if os.path.lexists(link):
                    os.unlink(link)
                os.symlink(target, link)
                rc, _ = trace_run(self.board, link)
                self.assertEqual(rc, 0)
                self.assertTrue(os.path.islink(link))
        self.assertEqual(self.board.read("victim"), b"the sysop's own file\n")
        self.assertFalse(os.path.exists(absent))

    def test_a_new_trace_is_the_sysops_alone(self):
        trace = self.board.path("new.trace")
        rc, _ = trace_run(self.board, trace, umask=0)
        self.assertEqual(rc, 0)
        self.assertEqual(stat.S_IMODE(os.stat(trace).st_mode), 0o600)
        with open(trace, "rb") as f:
            self.assertIn(b"--- pinwall", f.read())


if __name__ == "__main__":
    unittest.main()
