"""The door's settings and its start-up reports on the real binary, seen
from the sysop's side: a value a setting does not take stops the door with
one line that says so, every start-up failure says what happened (on
standard error and in the trace), and the trace is never written through a
symbolic link."""
import os
import stat
import unittest

from harness import Board, Door


def trace_run(board, trace, link=None, env=None, umask=None):
    """One run with MARIGOLD_TRACE=trace; the exit code and standard error."""
    def set_umask():
        os.umask(umask)
    door = Door(board, link=link, env=dict(env or {}, MARIGOLD_TRACE=trace),
                preexec_fn=set_umask if umask is not None else None)
    rc = door.wait()
    return rc, door.stderr.decode("utf-8", "replace")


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
