#!/usr/bin/env python3
"""Key echo latency through the door against a minimal echo over the same
loopback: the time from sending one key to the first byte of its echo.

The door (TCP caller on 127.0.0.1) is taken to the note heading's line input,
where each typed letter is echoed and each backspace is answered with
"\\b \\b"; the keys alternate so the line never fills. The floor is a Python
echo server that sends back each byte it reads, on the same loopback.

    bench/echo_latency.py [path/to/pinwall] [--keys N]   (default: build/pinwall, 400)
"""
import argparse
import os
import select
import socket
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
_parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
_parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "pinwall"))
_parser.add_argument("--keys", type=int, default=400)
_options = _parser.parse_args()
KEYS = _options.keys
os.environ["PINWALL_BIN"] = os.path.abspath(_options.binary)
import harness  # noqa: E402


def one_round_trip(sock, key):
    start = time.perf_counter_ns()
    sock.sendall(key)
    select.select([sock], [], [], 5.0)
    took = time.perf_counter_ns() - start
    # Take the whole echo before the next key, so each key is timed alone.
    time.sleep(0.002)
    while select.select([sock], [], [], 0)[0]:
        if not sock.recv(65536):
            raise SystemExit("the line closed")
    return took


def measure(sock):
    keys = [b"a", b"\x08"] * (KEYS // 2)
    return sorted(one_round_trip(sock, k) / 1000.0 for k in keys)


def percentile(sorted_us, p):
    return sorted_us[min(len(sorted_us) - 1, int(len(sorted_us) * p / 100))]


def echo_server(listener):
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while True:
        data = conn.recv(1)
        if not data:
            return
        conn.sendall(data)


def floor():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    threading.Thread(target=echo_server, args=(listener,), daemon=True).start()
    sock = socket.create_connection(listener.getsockname())
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    got = measure(sock)
    sock.close()
    return got


def through_door():
    board = harness.Board(sample=True, baud=38400)
    door = harness.Door(board)
    try:
        c = door.caller
        c.recv_until(board.read("PWLWEL.ANS")[-16:].rstrip(b"\x1a"))
        c.send(b" ")
        c.recv_until(board.read("PWLTOP.ANS")[-16:].rstrip(b"\x1a"))
        start = c.mark()
        c.send(b"w")
        c.recv_until(b"\n\r1->", start=start)
        c.recv_for(0.3)
        c.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return measure(c.sock)
    finally:
        door.kill()
        board.cleanup()


def main():
    base = floor()
    door = through_door()
    print("door: %s, %d keys each" % (harness.BIN, KEYS))
    print("%-22s %10s %10s %10s" % ("", "median us", "p99 us", "max us"))
    for name, v in (("minimal echo", base), ("through the door", door)):
        print("%-22s %10.0f %10.0f %10.0f" % (name, statistics.median(v), percentile(v, 99), v[-1]))
    print("ratio median %.2f, p99 %.2f"
          % (statistics.median(door) / statistics.median(base), percentile(door, 99) / percentile(base, 99)))


if __name__ == "__main__":
    main()
