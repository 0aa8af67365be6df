#!/usr/bin/env python3
"""Many doors at once on two cores: 1, 10, 100, 500 and 1,000 doors, each
with its own copy of the sample board and a TCP caller on 127.0.0.1 who
types a key at the note heading every few seconds. The doors are pinned to
two cores (taskset); the callers (this script) run on the others.

For each count: total CPU of the doors over the window and per door-minute,
proportional memory (PSS) per door, the echo's p50 and p99 and, beside
them, a C echo server's p50 and p99 on the same loopback at the same moment,
and the callers not served (no welcome, or a key without its echo within
five seconds). The C echo server runs on the doors' two cores too and gets
keys as often as all the callers together.

    bench/scale.py [path/to/pinwall] [--counts 1,10,100,500,1000]
                   [--seconds S] [--key-every S] [--cores 0,1] [--csv FILE]

Writes a CSV (one row per count) for bench/plot_scale.sh; prints a table.
"""
import argparse
import os
import random
import re
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build-bench", "pinwall"))
parser.add_argument("--counts", default="1,10,100,500,1000")
parser.add_argument("--seconds", type=float, default=30.0, help="measuring window per count")
parser.add_argument("--key-every", type=float, default=3.0, help="seconds between one caller's keys")
parser.add_argument("--cores", default="0,1")
parser.add_argument("--echo-server", default=os.path.join(HERE, "..", "build-bench", "refs", "echo_server"))
parser.add_argument("--csv", default=os.path.join(HERE, "..", "build-bench", "scale.csv"))
args = parser.parse_args()
os.environ["PINWALL_BIN"] = os.path.abspath(args.binary)
import harness  # noqa: E402

WELCOME_END = "請按任一鍵繼續".encode("big5")
HEADING_PROMPT = b"\n\r1->"
ECHO_DEADLINE = 5.0
START_DEADLINE = 60.0


def raise_open_files(need):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = min(hard, max(soft, need))
    resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    return want


def schedstat_ns(pid):
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0])
    except OSError:
        return 0


def pss_kb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            return int(re.search(r"^Pss:\s+(\d+)", f.read(), re.M).group(1))
    except (OSError, AttributeError):
        return 0


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))] if values else float("nan")


class Caller:
    """One caller's state: the steps to the heading, then timed keys."""

    def __init__(self, sock):
        self.sock = sock
        self.got = b""
        self.stage = "welcome"
        self.sent_at = None
        self.next_key = 0.0
        self.key = b"a"
        self.failed = False


def run_count(n, server_port):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(min(n + 16, 4096))
    listener.setblocking(False)
    link = "tcp:127.0.0.1:%d" % listener.getsockname()[1]
    boards, procs = [], []
    for _ in range(n):
        board = harness.Board(sample=True, baud=38400, minutes=120)
        boards.append(board)
        # The idle limit would end a door whose caller types every few seconds
        # only if the keys stopped; the default stays.
        procs.append(subprocess.Popen(["taskset", "-c", args.cores, harness.BIN], cwd=board.dir,
                                      env=harness.door_env(link), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    sel = selectors.DefaultSelector()
    sel.register(listener, selectors.EVENT_READ, None)
    callers = []
    echo = {"door": [], "ref": []}
    ref = socket.create_connection(("127.0.0.1", server_port))
    ref.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    ref_caller = Caller(ref)
    ref_caller.stage = "typing"
    sel.register(ref, selectors.EVENT_READ, ref_caller)

    def on_bytes(c, data, now):
        c.got += data
        if c.stage == "welcome" and WELCOME_END in c.got:
            c.got = b""
            c.stage = "menu"
            c.sock.sendall(b" ")
        elif c.stage == "menu" and "請選擇".encode("big5") in c.got:
            c.got = b""
            c.stage = "heading"
            c.sock.sendall(b"w")
        elif c.stage == "heading" and HEADING_PROMPT in c.got:
            c.got = b""
            c.stage = "typing"
            c.next_key = now + random.uniform(0, args.key_every)
        elif c.stage == "typing" and c.sent_at is not None:
            echo["ref" if c is ref_caller else "door"].append((now - c.sent_at) * 1e6)
            c.sent_at = None
            c.got = b""

    start = time.monotonic()
    measuring_from = None
    cpu_before = {}
    end = None
    while True:
        now = time.monotonic()
        typing = sum(1 for c in callers if c.stage == "typing")
        if measuring_from is None and (typing == n or now - start > START_DEADLINE):
            measuring_from = now
            end = now + args.seconds
            echo["door"].clear()
            echo["ref"].clear()
            cpu_before = {p.pid: schedstat_ns(p.pid) for p in procs}
        if end is not None and now >= end:
            break
        for key, _ in sel.select(timeout=0.005):
            if key.data is None:
                try:
                    s, _ = listener.accept()
                except BlockingIOError:
                    continue
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                s.setblocking(False)
                c = Caller(s)
                callers.append(c)
                sel.register(s, selectors.EVENT_READ, c)
                continue
            c = key.data
            try:
                data = c.sock.recv(65536)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if not data:
                c.failed = True
                sel.unregister(c.sock)
                continue
            on_bytes(c, data, time.monotonic())
        now = time.monotonic()
        for c in callers + [ref_caller]:
            if c.failed or c.stage != "typing":
                continue
            if c.sent_at is not None and now - c.sent_at > ECHO_DEADLINE:
                c.failed = True
                continue
            if c.sent_at is None and now >= c.next_key:
                # A letter, then a backspace: the heading never fills.
                c.sent_at = now
                c.next_key = now + args.key_every
                c.sock.sendall(c.key)
                c.key = b"\x08" if c.key == b"a" else b"a"
        if ref_caller.next_key > time.monotonic() + args.key_every / max(n, 1):
            # The reference types as often as all the callers together.
            ref_caller.next_key = time.monotonic() + args.key_every / max(n, 1)
    window = time.monotonic() - measuring_from
    cpu_ms = sum(schedstat_ns(p.pid) - cpu_before.get(p.pid, 0) for p in procs) / 1e6
    pss = [pss_kb(p.pid) for p in procs if p.poll() is None]
    served = sum(1 for c in callers if c.stage == "typing" and not c.failed)
    for p in procs:
        p.kill()
    for p in procs:
        p.wait()
    for c in callers:
        c.sock.close()
    ref.close()
    listener.close()
    for b in boards:
        b.cleanup()
    d, r = echo["door"], echo["ref"]
    return {
        "doors": n,
        "served": served,
        "not_served": n - served,
        "cpu_ms_total": cpu_ms,
        "cpu_percent_of_2_cores": cpu_ms / (window * 1000) / 2 * 100,
        "cpu_ms_per_door_minute": cpu_ms / n / (window / 60),
        "pss_kb_per_door": statistics.mean(pss) if pss else float("nan"),
        "echo_p50_us": statistics.median(d) if d else float("nan"),
        "echo_p99_us": percentile(d, 99),
        "ref_p50_us": statistics.median(r) if r else float("nan"),
        "ref_p99_us": percentile(r, 99),
        "keys": len(d),
    }


def main():
    counts = [int(x) for x in args.counts.split(",")]
    raise_open_files(max(counts) * 2 + 256)
    # The reference runs on the doors' cores, alongside them.
    server = subprocess.Popen(["taskset", "-c", args.cores, args.echo_server], stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    rows = []
    try:
        for n in counts:
            print("doors: %d ..." % n, file=sys.stderr, flush=True)
            rows.append(run_count(n, port))
    finally:
        server.kill()
        server.wait()
    fields = list(rows[0].keys())
    with open(args.csv, "w") as f:
        f.write(",".join(fields) + "\n")
        for r in rows:
            f.write(",".join(("%.3f" % r[k]) if isinstance(r[k], float) else str(r[k]) for k in fields) + "\n")
    print("| doors | not served | CPU, % of 2 cores | CPU ms per door-minute | PSS per door, kB "
          "| echo p50 / p99, us | C echo p50 / p99, us | keys |")
    print("|---|---|---|---|---|---|---|---|")
    for r in rows:
        print("| %d | %d | %.2f | %.2f | %.0f | %.0f / %.0f | %.0f / %.0f | %d |" % (
            r["doors"], r["not_served"], r["cpu_percent_of_2_cores"], r["cpu_ms_per_door_minute"],
            r["pss_kb_per_door"], r["echo_p50_us"], r["echo_p99_us"], r["ref_p50_us"], r["ref_p99_us"],
            r["keys"]))


if __name__ == "__main__":
    main()
