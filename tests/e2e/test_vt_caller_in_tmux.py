"""A VT caller whose terminal is tmux, a second terminal emulator beside the
libvterm that the other tests read the caller's screen with: under the vt
profile in UTF-8, the welcome screen, the menu, the composer while the
caller types, the save question, the colour menu and the note read back show
on the caller's tmux pane (80 x 24) exactly as rows 1 to 24 of the sysop's
tmux pane."""
import os
import subprocess
import sys
import time
import unittest
import uuid

import harness
from harness import Board, TmuxDoor

VT_UTF8 = {"TZ": "UTC", "MARIGOLD_CALLER_TERM": "vt", "MARIGOLD_CALLER_CHARSET": "utf8"}


class CallerPane:
    def __init__(self, board):
        self.server = "pinwall-caller-" + uuid.uuid4().hex[:10]
        self.env = dict(os.environ, LANG="C.UTF-8")
        self.env.pop("TMUX", None)
        relay = board.path("relay.py")
        with open(relay, "w") as f:
            f.write(harness.CLIENT_RELAY)
        port_file = board.path("relay.port")
        subprocess.run(["tmux", "-L", self.server, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24",
                        "-s", "caller", "sh", "-c", "%s %s %s; sleep 600" % (sys.executable, relay, port_file)],
                       check=True, env=self.env)
        self.tmux("set-option", "-g", "status", "off")
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if time.monotonic() > deadline:
                raise AssertionError("the caller's client never listened")
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.server] + list(args), check=True, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout

    def screen(self):
        out = self.tmux("capture-pane", "-p", "-t", "caller").decode("utf-8", "replace")
        return out.split("\n")[:24]

    def type(self, text):
        self.tmux("send-keys", "-t", "caller", "-l", text)

    def keys(self, *names):
        self.tmux("send-keys", "-t", "caller", *names)

    def close(self):
        subprocess.run(["tmux", "-L", self.server, "kill-server"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class VtCallerInTmux(unittest.TestCase):
    def setUp(self):
        self.board = Board(sample=True, baud=38400)
        self.addCleanup(self.board.cleanup)
        self.caller = CallerPane(self.board)
        self.addCleanup(self.caller.close)
        self.door = TmuxDoor(self.board, link="tcp:127.0.0.1:%d" % self.caller.port, env=VT_UTF8)
        self.addCleanup(self.door.close)

    def same_screens(self, text, timeout=10.0, row=None):
        """Until the caller's pane shows `text` (as the whole of `row` when
        given) and equals the sysop's rows 1 to 24."""
        deadline = time.monotonic() + timeout
        while True:
            caller = [row.rstrip() for row in self.caller.screen()]
            sysop = [row.rstrip() for row in self.door.screen()[:24]]
            shown = caller[row] == text if row is not None else any(text in r for r in caller)
            if shown and caller == sysop:
                return caller
            if time.monotonic() > deadline:
                diff = ["%2d caller %r\n   sysop  %r" % (i, c, s) for i, (c, s) in enumerate(zip(caller, sysop)) if c != s]
                raise AssertionError("screens differ waiting for %r:\n%s" % (text, "\n".join(diff)))
            time.sleep(0.1)

    def test_caller_pane_equals_the_sysop_screen(self):
        rows = self.same_screens("請按任一鍵繼續")
        self.assertTrue(any(row.startswith("  ╔═") for row in rows), rows)
        self.caller.type(" ")
        self.same_screens("(R/W/H/B)")
        self.caller.type("W")
        self.same_screens("1->")
        self.caller.type("Hello 中文")
        self.same_screens("Hello 中文")
        self.caller.keys("BSpace")
        self.same_screens("Hello 中")
        self.caller.keys("Enter")
        for n in range(2, 10):
            self.same_screens("%d->" % n)
            self.caller.keys("Enter")
        self.same_screens("10>")
        self.caller.keys("Enter")
        self.same_screens("要儲存這則留言嗎")
        self.caller.type("y")
        self.same_screens("1 到 8")          # the colour menu, Big5 ■ before each colour
        self.caller.type("2")
        self.same_screens("(R/W/H/B)")
        self.caller.type("r")
        self.same_screens("Hello 中")         # the note read back

    def test_chat_backspace_takes_a_whole_chinese_character(self):
        # Both sides type on UTF-8 terminals: one Backspace is one character.
        self.same_screens("請按任一鍵繼續")
        self.caller.type(" ")
        self.same_screens("(R/W/H/B)")
        self.door.keys("M-c")
        self.same_screens("Ctrl-R")
        self.door.type("站長好")
        self.same_screens("站長好", row=0)
        self.door.keys("BSpace")
        self.same_screens("站長", row=0)
        self.caller.type("ab你好")
        self.same_screens("ab你好", row=12)
        self.caller.keys("BSpace")
        self.same_screens("ab你", row=12)
        self.caller.keys("BSpace")
        self.same_screens("ab", row=12)
        self.door.keys("Escape")
        self.same_screens("(R/W/H/B)")


if __name__ == "__main__":
    unittest.main()
