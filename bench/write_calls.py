#!/usr/bin/env python3
"""Write calls per flush point: the real door, traced with strace, sends one
full 80 x 24 screen (a colour code before every cell) to a TCP caller on
127.0.0.1, then the menu after one key. Prints every write to the caller's
socket with its size, for an unpaced line (38400 bps, char_delay 0) and a
paced one (2400 bps, a pause before each byte, so one write per byte).

    bench/write_calls.py [path/to/pinwall]     (default: build/pinwall)
Needs strace (Debian's strace package).
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
if len(sys.argv) > 1:
    os.environ["PINWALL_BIN"] = os.path.abspath(sys.argv[1])
os.environ.setdefault("PINWALL_BIN", os.path.join(HERE, "..", "build", "pinwall"))
import harness  # noqa: E402  (reads PINWALL_BIN when imported)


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


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


def run(baud, screen):
    board = harness.Board(sample=True, baud=baud, files={"PWLWEL.ANS": screen})
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    trace = tempfile.NamedTemporaryFile(prefix="write-calls-", suffix=".txt", delete=False).name
    env = harness.door_env("tcp:127.0.0.1:%d" % port)
    strace = subprocess.Popen(["strace", "-f", "-qq", "-s", "0", "-o", trace,
                               "-e", "trace=connect,write,sendto,sendmsg,writev",
                               harness.BIN], cwd=board.dir, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    listener.settimeout(20)
    conn, _ = listener.accept()
    caller = harness.Caller(conn)
    caller.recv_until(screen[-40:], timeout=60)
    caller.recv_for(0.3)
    mark = caller.mark()
    caller.send(b" ")
    caller.recv_until(board.read("PWLTOP.ANS")[-16:].rstrip(b"\x1a"), start=mark, timeout=60)
    caller.recv_for(0.3)
    for pid in children_of(strace.pid):
        os.kill(pid, signal.SIGTERM)
    strace.wait(timeout=20)
    caller.close()
    board.cleanup()

    with open(trace) as f:
        lines = f.read().splitlines()
    os.unlink(trace)
    fd = None
    for line in lines:
        m = re.search(r"connect\((\d+), \{sa_family=AF_INET, sin_port=htons\(%d\)" % port, line)
        if m:
            fd = m.group(1)
    sizes = []
    for line in lines:
        m = re.search(r"(?:write|sendto|sendmsg|writev)\(%s, .*\)\s+= (-?\d+)" % fd, line)
        if m and int(m.group(1)) > 0:
            sizes.append(int(m.group(1)))
    return sizes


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
