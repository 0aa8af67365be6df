#!/usr/bin/env python3
"""Bytes per screen and per key under every caller profile, beside what tmux
sends its own client for the same screen: the real door on the sample board
at 38400 bps, one call each, the same keys in the same order.

    bench/screen_bytes.py [path/to/pinwall]   (default: build/pinwall)

Profiles: ansi-bbs and vt, each in big5 and utf8. The tmux column: the door
under vt + utf8 draws into a private tmux server's 80 x 24 pane (a relay in
the pane is the caller's client), and a tmux client attached on a pty
(TERM=xterm-256color) counts what tmux writes to it for each step. Steps are
taken one at a time, each once nothing more has come for 0.3 s. Prints a
Markdown table; needs tmux.
"""
import argparse
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "pinwall"))
args = parser.parse_args()
os.environ["PINWALL_BIN"] = os.path.abspath(args.binary)
import harness  # noqa: E402  (reads PINWALL_BIN when imported)

PROFILES = (("ansi-bbs", "big5"), ("ansi-bbs", "utf8"), ("vt", "big5"), ("vt", "utf8"))

# (what is measured, the bytes typed, per screen or per key). The keys are
# typed one at a time where the figure is per key.
STEPS = (
    ("welcome screen", b"", "screen"),
    ("menu screen", b" ", "screen"),
    ("composer screen", b"W", "screen"),
    ("letter, line input", b"abcdefgh", "key"),
    ("Backspace, line input", b"\x08\x08\x08\x08", "key"),
    ("Enter to the first text line", b"\r", "screen"),
    ("letter, field editor", b"abcdefgh", "key"),
    ("Backspace, field editor", b"\x08\x08\x08\x08", "key"),
    ("save question", b"\r" * 9, "screen"),
    ("colour menu", b"Y", "screen"),
    ("menu after saving", b"3", "screen"),
    ("the note read back", b"R", "screen"),
)

QUIET = 0.3



def typed_groups(keys, per):
    """The keys as sent: one at a time for a per-key figure, all at once else."""
    if per == "key":
        return [bytes([k]) for k in keys]
    return [keys] if keys else []


class Counter:
    """Bytes that arrive on a descriptor or socket, read by a thread."""

    def __init__(self, read):
        self.read = read
        self.total = 0
        self.last = time.monotonic()
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            data = self.read()
            if data is None:
                continue
            if not data:
                return
            with self.lock:
                self.total += len(data)
                self.last = time.monotonic()

    def settle(self):
        """Waits until nothing has come for QUIET seconds; the total so far."""
        while True:
            time.sleep(QUIET / 3)
            with self.lock:
                if time.monotonic() - self.last >= QUIET:
                    return self.total


def socket_reader(sock):
    def read():
        if not select.select([sock], [], [], 0.1)[0]:
            return None
        try:
            return sock.recv(65536)
        except OSError:
            return b""
    return read


def fd_reader(fd):
    def read():
        if not select.select([fd], [], [], 0.1)[0]:
            return None
        try:
            return os.read(fd, 65536)
        except OSError:
            return b""
    return read


def measure(counter, send, start):
    """Bytes of each step: a screen's, or a key's on average. The first step
    (the welcome, no key) counts from `start`."""
    figures = {}
    for name, keys, per in STEPS:
        before = counter.settle() if keys else start
        groups = typed_groups(keys, per)
        for group in groups:
            send(group)
            if per == "key":
                counter.settle()
        after = counter.settle()
        figures[name] = (after - before) / (len(groups) if per == "key" else 1)
    return figures


def door_call(term, charset):
    board = harness.Board(sample=True, baud=38400, minutes=120)
    door = harness.Door(board, env={"MARIGOLD_CALLER_TERM": term, "MARIGOLD_CALLER_CHARSET": charset})
    counter = Counter(socket_reader(door.caller.sock))
    try:
        return measure(counter, door.caller.send, 0)
    finally:
        counter.running = False
        door.kill()
        board.cleanup()


def tmux_call():
    server = "pinwall-bench-" + uuid.uuid4().hex[:10]
    env = dict(os.environ, LANG="C.UTF-8", TERM="xterm-256color")
    env.pop("TMUX", None)
    board = harness.Board(sample=True, baud=38400, minutes=120)
    relay, port_file = board.path("relay.py"), board.path("relay.port")
    with open(relay, "w") as f:
        f.write(harness.CLIENT_RELAY)
    tmux = ["tmux", "-L", server, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "24", "-s", "caller", "sh", "-c",
                           "%s %s %s; sleep 600" % (sys.executable, relay, port_file)], check=True, env=env)
    subprocess.run(tmux + ["set-option", "-g", "status", "off"], check=True, env=env)
    deadline = time.monotonic() + 10
    while not os.path.exists(port_file):
        if time.monotonic() > deadline:
            raise SystemExit("the relay in the tmux pane never listened")
        time.sleep(0.05)
    with open(port_file) as f:
        port = int(f.read())
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        os.execvpe("tmux", ["tmux", "-L", server, "attach", "-t", "caller"], env)
    counter = Counter(fd_reader(master))
    door = None
    try:
        start = counter.settle()  # the client's first drawing of the empty pane
        door = harness.Door(board, link="tcp:127.0.0.1:%d" % port,
                            env={"MARIGOLD_CALLER_TERM": "vt", "MARIGOLD_CALLER_CHARSET": "utf8"})

        def send(keys):
            subprocess.run(tmux + ["send-keys", "-t", "caller", "-H"] + ["%02x" % b for b in keys], check=True, env=env)
        return measure(counter, send, start)
    finally:
        counter.running = False
        if door:
            door.kill()
        subprocess.run(tmux + ["kill-server"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.waitpid(pid, 0)
        os.close(master)
        board.cleanup()


def main():
    columns = {"%s %s" % p: door_call(*p) for p in PROFILES}
    reference = tmux_call()
    print("door: %s" % harness.BIN)
    print("bytes the caller receives, the sample board at 38400 bps; a per-key figure is the mean of its keys\n")
    print("| figure | per | %s | tmux to its client |" % " | ".join(columns))
    print("|---|---|%s---|" % ("---|" * len(columns)))
    for name, _, per in STEPS:
        cells = ["%.1f" % columns[p][name] if per == "key" else "%d" % columns[p][name] for p in columns]
        ref = "%.1f" % reference[name] if per == "key" else "%d" % reference[name]
        print("| %s | %s | %s | %s |" % (name, per, " | ".join(cells), ref))


if __name__ == "__main__":
    main()
