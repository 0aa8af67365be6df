#!/usr/bin/env python3
"""CPU time of the door waiting for a key, against a loop that polls the same
socket without blocking, in one run of 30 seconds (--seconds N to change).

The door (TCP caller on 127.0.0.1) sits at its welcome screen's wait for a
key. Meanwhile this script spins on select() with a zero timeout on the
caller's end of the same connection, and then, for the same time, blocks in
select() for one second at a time. CPU times come from the kernel's
scheduler statistics (nanoseconds), so short times are not rounded to ticks.

    bench/idle_cpu.py [path/to/pinwall] [--seconds N]   (default: build/pinwall)
"""
import argparse
import os
import select
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
_parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
_parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "pinwall"))
_parser.add_argument("--seconds", type=float, default=30.0)
_options = _parser.parse_args()
SECONDS = _options.seconds
os.environ["PINWALL_BIN"] = os.path.abspath(_options.binary)
import harness  # noqa: E402


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def thread_cpu_ns():
    return time.thread_time_ns()


def main():
    board = harness.Board(sample=True, baud=38400)
    door = harness.Door(board)
    try:
        caller = door.caller
        caller.recv_until(board.read("PWLWEL.ANS")[-16:].rstrip(b"\x1a"))
        caller.recv_for(0.5)  # let start-up settle

        door_before = cpu_ns(door.proc.pid)
        spin_before = thread_cpu_ns()
        passes = 0
        end = time.monotonic() + SECONDS
        while time.monotonic() < end:
            select.select([caller.sock], [], [], 0)
            passes += 1
        spin = thread_cpu_ns() - spin_before
        door_during_spin = cpu_ns(door.proc.pid) - door_before

        door_before = cpu_ns(door.proc.pid)
        block_before = thread_cpu_ns()
        end = time.monotonic() + SECONDS
        while time.monotonic() < end:
            select.select([caller.sock], [], [], min(1.0, max(0.0, end - time.monotonic())))
        block = thread_cpu_ns() - block_before
        door_during_block = cpu_ns(door.proc.pid) - door_before
        alive = door.running()
    finally:
        door.kill()
        board.cleanup()

    per_min = 60.0 / SECONDS
    door_ms = (door_during_spin + door_during_block) / 2 / 1e6 * per_min
    print("door: %s" % harness.BIN)
    print("%.0f s each; CPU per idle minute:" % SECONDS)
    print("  door waiting for a key      %10.2f ms   (%.2f and %.2f ms in the two halves)"
          % (door_ms, door_during_spin / 1e6 * per_min, door_during_block / 1e6 * per_min))
    print("  loop blocking 1 s in select %10.2f ms" % (block / 1e6 * per_min))
    print("  busy non-blocking loop      %10.2f ms   (%d passes)" % (spin / 1e6 * per_min, passes))
    print("ratio busy loop / door: %.0f" % (spin / max(1, (door_during_spin + door_during_block) / 2)))
    print("door still waiting at the end: %s" % ("yes" if alive else "NO"))


if __name__ == "__main__":
    main()
