#!/usr/bin/env python3
"""When idle doors wake: N doors (default 200) at the menu, no console, each
with its own copy of the sample board; for a window (default 70 s) the
script reads every door's count of voluntary context switches every
millisecond or two and notes when each count moves. Printed: the wake-ups a
minute per door, and how the wake-ups fall within the second (the
millisecond of the wall clock) and in time: the largest number of doors that
woke in the same 10 ms.

    bench/wake_spread.py [path/to/pinwall] [--doors N] [--seconds S]
"""
import argparse
import collections
import os
import re
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build-bench", "pinwall"))
parser.add_argument("--doors", type=int, default=200)
parser.add_argument("--seconds", type=float, default=70.0)
args = parser.parse_args()
os.environ["PINWALL_BIN"] = os.path.abspath(args.binary)
import harness  # noqa: E402

WELCOME_END = "請按任一鍵繼續".encode("big5")
MENU = "請選擇".encode("big5")
SWITCHES = re.compile(rb"voluntary_ctxt_switches:\s+(\d+)")


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(args.doors + 16)
    link = "tcp:127.0.0.1:%d" % listener.getsockname()[1]
    boards, procs, callers = [], [], []
    for _ in range(args.doors):
        board = harness.Board(sample=True, baud=38400, minutes=120)
        boards.append(board)
        procs.append(subprocess.Popen([harness.BIN], cwd=board.dir, env=harness.door_env(link),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        # Doors are started a little apart, as callers come.
        time.sleep(0.005)
    for _ in range(args.doors):
        conn, _ = listener.accept()
        callers.append(harness.Caller(conn))
    for c in callers:
        c.recv_until(WELCOME_END, timeout=30)
        c.send(b" ")
    for c in callers:
        c.recv_until(MENU, timeout=30)
    time.sleep(1)
    files = [open("/proc/%d/status" % p.pid, "rb", buffering=0) for p in procs]

    def counts():
        out = []
        for f in files:
            f.seek(0)
            out.append(int(SWITCHES.search(f.read()).group(1)))
        return out

    last = counts()
    wakes = []  # wall-clock times
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        now = time.time()
        for i, n in enumerate(counts()):
            if n != last[i]:
                wakes.extend([now] * (n - last[i]))
                last[i] = n
        time.sleep(0.001)
    for p in procs:
        p.kill()
        p.wait()
    for c in callers:
        c.close()
    for b in boards:
        b.cleanup()

    per_minute = len(wakes) / args.doors / (args.seconds / 60)
    buckets = collections.Counter(int(t * 100) for t in wakes)
    ms_of_second = collections.Counter(int((t % 1) * 10) for t in wakes)
    print("%d doors idle at the menu for %.0f s: %d wake-ups, %.2f a minute per door"
          % (args.doors, args.seconds, len(wakes), per_minute))
    print("most doors awake in one 10 ms: %d" % (max(buckets.values()) if buckets else 0))
    print("wake-ups by tenth of the wall-clock second: %s"
          % " ".join("%d" % ms_of_second.get(i, 0) for i in range(10)))


if __name__ == "__main__":
    main()
