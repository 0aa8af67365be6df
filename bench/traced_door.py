"""The real door under strace with a TCP caller on 127.0.0.1, and the write
calls it made on the caller's socket. Shared by the benchmarks that count
write calls (write_calls.py, key_bytes.py); import after harness.

    door = TracedDoor(board, extra_env)   # door.caller is a harness.Caller
    ...
    writes = door.finish()                 # [(time, bytes)] of each write
"""
import os
import re
import signal
import socket
import subprocess
import tempfile

import harness


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


class TracedDoor:
    def __init__(self, board, extra_env=None):
        self.board = board
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.port = listener.getsockname()[1]
        self.trace = tempfile.NamedTemporaryFile(prefix="traced-door-", suffix=".txt", delete=False).name
        env = harness.door_env("tcp:127.0.0.1:%d" % self.port, extra=extra_env)
        self.strace = subprocess.Popen(["strace", "-f", "-qq", "-ttt", "-s", "0", "-o", self.trace,
                                        "-e", "trace=connect,write,sendto,sendmsg,writev",
                                        harness.BIN], cwd=board.dir, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        listener.settimeout(20)
        conn, _ = listener.accept()
        listener.close()
        self.caller = harness.Caller(conn)

    def finish(self):
        """Ends the door; the (time, size) of every write on the caller's socket."""
        for pid in children_of(self.strace.pid):
            os.kill(pid, signal.SIGTERM)
        self.strace.wait(timeout=20)
        self.caller.close()
        self.board.cleanup()
        with open(self.trace) as f:
            lines = f.read().splitlines()
        os.unlink(self.trace)
        fd = None
        for line in lines:
            m = re.search(r"connect\((\d+), \{sa_family=AF_INET, sin_port=htons\(%d\)" % self.port, line)
            if m:
                fd = m.group(1)
        writes = []
        for line in lines:
            m = re.search(r"^\d+\s+(\d+\.\d+) (?:write|sendto|sendmsg|writev)\(%s, .*\)\s+= (-?\d+)" % fd, line)
            if m and int(m.group(2)) > 0:
                writes.append((float(m.group(1)), int(m.group(2))))
        return writes
