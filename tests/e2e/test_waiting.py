"""How the door waits and writes, counted from outside: a door idle at the
menu sleeps through the seconds, a typed key costs one read and one write,
and a screen at a slow connect rate leaves in whole writes."""
import re
import shutil
import signal
import subprocess
import time
import unittest

import harness

WELCOME_END = "請按任一鍵繼續"
MENU_PROMPT = "請選擇 (R/W/H/B):"  # the blank after it is no change under vt


def voluntary_switches(pid):
    """Times the process has gone to sleep of its own accord: its wake-ups."""
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"voluntary_ctxt_switches:\s+(\d+)", f.read()).group(1))


class SyscallCount:
    """strace -c attached to a running door: calls per system call while
    the block runs."""

    def __init__(self, test, pid):
        self.proc = subprocess.Popen(
            ["strace", "-c", "-e", "trace=read,recvfrom,write,sendto,poll", "-p", str(pid)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # strace says so once it is attached; nothing before that is counted.
        if "attached" not in self.proc.stderr.readline():
            self.proc.kill()
            self.proc.wait()
            test.skipTest("strace cannot attach here (ptrace not allowed)")
        self.calls = {}

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        _, err = self.proc.communicate(timeout=10)
        for line in err.splitlines():
            parts = line.split()
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1].isidentifier():
                self.calls[parts[-1]] = int(parts[3])
        return self.calls


class WaitingTest(unittest.TestCase):
    def start(self, baud=38400, env=None):
        self.board = harness.Board(sample=True, baud=baud, minutes=60)
        self.addCleanup(self.board.cleanup)
        self.door = harness.Door(self.board, env=env)
        self.charset = (env or {}).get("MARIGOLD_CALLER_CHARSET", "big5").replace("utf8", "utf-8")
        self.addCleanup(self.door.kill)
        self.assertIsNotNone(self.door.caller, "the door never connected")
        self.caller = self.door.caller
        self.caller.recv_until(WELCOME_END.encode(self.charset))

    def settle(self, seconds=0.2):
        """Reads until nothing more arrives for `seconds`."""
        while True:
            mark = self.caller.mark()
            self.caller.recv_for(seconds)
            if self.caller.mark() == mark:
                return

    def to_menu(self):
        mark = self.caller.mark()
        self.caller.send(b" ")
        self.caller.recv_until(MENU_PROMPT.encode(self.charset), start=mark)

    def test_a_door_idle_at_the_menu_sleeps_through_the_seconds(self):
        self.start()
        self.to_menu()
        before = voluntary_switches(self.door.proc.pid)
        time.sleep(5)
        woken = voluntary_switches(self.door.proc.pid) - before
        # A wait that ended every second would have woken five times; an
        # idle door's guards are due once a minute.
        self.assertLessEqual(woken, 2)
        # Still waiting, and still answering.
        mark = self.caller.mark()
        self.caller.send(b"w")
        self.caller.recv_until(b"\n\r1->", start=mark)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_typed_key_costs_one_wait_one_read_and_one_write(self):
        # Under every profile, in line input (the heading) and in the field
        # editor (the first text line): the wait's poll, the read it shows,
        # the echo's write, and no look at the line in between.
        profiles = (("ansi-bbs", "big5"), ("vt", "big5"), ("vt", "utf8"))
        for term, charset in profiles:
            for place in ("line input", "field editor"):
                with self.subTest(term=term, charset=charset, place=place):
                    self.start(env={"MARIGOLD_CALLER_TERM": term, "MARIGOLD_CALLER_CHARSET": charset})
                    self.to_menu()
                    self.caller.send(b"w")
                    self.settle()
                    if place == "field editor":
                        self.caller.send(b"Bench\r")
                        self.settle()
                    count = SyscallCount(self, self.door.proc.pid)
                    keys = b"abcdefghijkl"  # the heading takes 14, a text line 74
                    for key in keys:
                        mark = self.caller.mark()
                        self.caller.send(bytes([key]))
                        self.caller.recv_until(bytes([key]), start=mark)
                        self.settle(0.02)
                    calls = count.stop()
                    reads = calls.get("recvfrom", 0) + calls.get("read", 0)
                    writes = calls.get("sendto", 0) + calls.get("write", 0)
                    self.assertLessEqual(reads, len(keys) + 2, calls)
                    self.assertLessEqual(writes, len(keys) + 2, calls)
                    self.assertLessEqual(calls.get("poll", 0), len(keys) + 2, calls)
                    self.door.kill()

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_screen_at_2400_bps_leaves_in_whole_writes(self):
        self.start(baud=2400)
        count = SyscallCount(self, self.door.proc.pid)
        self.to_menu()
        calls = count.stop()
        menu = self.board.read("PWLTOP.ANS")
        # The menu screen and the prompt after it gathered, the paced prompt
        # taking its pause in steps of a twentieth of a second.
        self.assertLess(calls.get("sendto", 0), len(MENU_PROMPT.encode("big5")) + 10, calls)
        self.assertGreater(len(menu), 1000)


if __name__ == "__main__":
    unittest.main()
