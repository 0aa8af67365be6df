#!/usr/bin/env python3
"""Bytes and write calls per typed key in the composer: the real door on the
sample board with a TCP caller on 127.0.0.1, traced with strace. The caller
passes the welcome screen, opens the composer (W), types a heading and then
letters one at a time into the first text line, each after the echo of the
one before. Counted are the bytes the caller receives and the door's write
calls on its socket while the letters are typed, divided by the letters.
Run once per caller profile: ansi-bbs (the door's own bytes) and vt (the
caller's screen, sent as the change), each in big5 and utf8.

    bench/key_bytes.py [path/to/pinwall] [--keys N]   (default: build/pinwall, 40)
Needs strace (Debian's strace package).
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "pinwall"))
parser.add_argument("--keys", type=int, default=40)
args = parser.parse_args()
os.environ["PINWALL_BIN"] = os.path.abspath(args.binary)
import harness  # noqa: E402  (reads PINWALL_BIN when imported)
from traced_door import TracedDoor  # noqa: E402


def quiet(caller, seconds=0.03):
    """Reads until nothing more arrives for `seconds`."""
    while True:
        before = caller.mark()
        caller.recv_for(seconds)
        if caller.mark() == before:
            return


def run(term, charset, keys):
    door = TracedDoor(harness.Board(sample=True, baud=38400),
                      {"MARIGOLD_CALLER_TERM": term, "MARIGOLD_CALLER_CHARSET": charset})
    caller = door.caller
    quiet(caller, 0.5)
    for typed in (b" ", b"W", b"Bench\r"):
        caller.send(typed)
        quiet(caller, 0.3)

    start_time = time.time()
    start = caller.mark()
    for i in range(keys):
        before = caller.mark()
        caller.send(bytes([ord("a") + i % 26]))
        while caller.mark() == before and not caller.closed:
            caller.recv_for(0.01)
        quiet(caller, 0.02)
    received = caller.mark() - start
    end_time = time.time()
    writes = [t for t, _ in door.finish() if start_time <= t <= end_time]
    return received, len(writes)


def main():
    print("door: %s" % harness.BIN)
    print("%d letters typed into the composer's first text line, one at a time\n" % args.keys)
    print("| profile | bytes per key | writes per key |")
    print("|---|---|---|")
    for term, charset in (("ansi-bbs", "big5"), ("ansi-bbs", "utf8"), ("vt", "big5"), ("vt", "utf8")):
        received, writes = run(term, charset, args.keys)
        print("| %s %s | %.1f | %.2f |" % (term, charset, received / args.keys, writes / args.keys))


if __name__ == "__main__":
    main()
