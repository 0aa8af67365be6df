#!/usr/bin/env python3
"""Write calls per flush point: the real door, traced with strace, sends one
full 80 x 24 screen (a colour code before every cell) to a TCP caller on
127.0.0.1, then the menu after one key. Prints every write to the caller's
socket with its size, for an unpaced line (38400 bps, char_delay 0) and a
paced one (2400 bps: the pause its texts owe taken in steps as they leave).

    bench/write_calls.py [path/to/pinwall]     (default: build/pinwall)
Needs strace (Debian's strace package).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
if len(sys.argv) > 1:
    os.environ["PINWALL_BIN"] = os.path.abspath(sys.argv[1])
os.environ.setdefault("PINWALL_BIN", os.path.join(HERE, "..", "build", "pinwall"))
import harness  # noqa: E402  (reads PINWALL_BIN when imported)
from traced_door import TracedDoor  # noqa: E402


def full_screen():
    """24 rows of 80 cells, each with its own colour code: the worst case of
    a screen file, about 14 KB."""
    out = bytearray(b"\x1b[2J\x1b[1;1H")
    for row in range(24):
        for col in range(80):
            out += b"\x1b[1;%dm" % (31 + (row + col) % 7)
            out += bytes([0x41 + (row * 80 + col) % 26])
        if row < 23:
            out += b"\r\n"
    return bytes(out)


def run(baud, screen):
    door = TracedDoor(harness.Board(sample=True, baud=baud, files={"PWLWEL.ANS": screen}))
    caller = door.caller
    caller.recv_until(screen[-40:], timeout=60)
    caller.recv_for(0.3)
    mark = caller.mark()
    caller.send(b" ")
    caller.recv_until(door.board.read("PWLTOP.ANS")[-16:].rstrip(b"\x1a"), start=mark, timeout=60)
    caller.recv_for(0.3)
    return [size for _, size in door.finish()]


def main():
    screen = full_screen()
    print("door: %s" % harness.BIN)
    print("screen file: %d bytes" % len(screen))
    for baud in (38400, 2400):
        sizes = run(baud, screen)
        total = sum(sizes)
        print("\n%d bps: %d write calls to the caller, %d bytes, %.0f bytes per write"
              % (baud, len(sizes), total, total / max(1, len(sizes))))
        if len(sizes) <= 10:
            print("  sizes: %s" % ", ".join(str(s) for s in sizes))
        else:
            print("  first sizes: %s ..." % ", ".join(str(s) for s in sizes[:10]))


if __name__ == "__main__":
    main()
