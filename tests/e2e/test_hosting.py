"""Each way docs/HOSTING.md starts the door, run end to end the way that kind
of board starts it: a pty on standard input and output, an inherited socket
named by an argument, a loopback port the board listens on (with the
environment replaced and the settings passed through /usr/bin/env), one door
per connection on standard input and output (inetd style), and a serial line
(a pty pair standing in for the port)."""
import fcntl
import os
import pty
import re
import shutil
import socket
import subprocess
import termios
import time
import unittest

import harness
from harness import BIN, Board, Caller, TmuxDoor, door_env, dorinfo
from test_door_files import Started, door32, door_sys, read_file, record_name
from test_note_door import NoteCaller


# The door's first bytes on a telnet line: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
TELNET_OPENING = b"\xff\xfb\x01\xff\xfb\x03"


ADA_DORINFO = dorinfo(baud=38400, user=("Ada", "Caller"))


class FdEnd:
    """A pty master (the board's side of the caller's terminal) with the
    socket calls Caller uses."""

    def __init__(self, fd):
        self.fd = fd

    def fileno(self):
        return self.fd

    def recv(self, n):
        try:
            return os.read(self.fd, n)
        except OSError:  # EIO once the door has closed its side
            return b""

    def sendall(self, data):
        os.write(self.fd, data)

    def close(self):
        try:
            os.close(self.fd)
        except OSError:
            pass


def sanitizer_settings():
    """The only environment a board that replaces it leaves: what a sanitizer
    build of the door needs to run."""
    return {k: v for k, v in os.environ.items() if k.startswith(("ASAN_", "LSAN_", "UBSAN_"))}


def open_pty():
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)  # a cooked line, as a board leaves it
    return master, slave, attrs


class Recipe(unittest.TestCase):
    def board(self, **kw):
        board = Board(sample=True, info=False, **kw)
        self.addCleanup(board.cleanup)
        return board

    def node_dir(self, board, files=None):
        """The node's own directory, with the door file the board wrote for
        the call (a DORINFO1.DEF for Ada Caller at 38400 unless told)."""
        path = os.path.join(board.dir, "node1")
        os.makedirs(path)
        for name, data in (files if files is not None else {"DORINFO1.DEF": ADA_DORINFO}).items():
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)
        return path

    def run_call(self, door, board, node_dir, name=b"Ada Caller"):
        self.addCleanup(door.kill)
        nc = NoteCaller(door)
        nc.pass_welcome()
        self.assertEqual(nc.leave(), 0)
        self.assertEqual(record_name(read_file(os.path.join(node_dir, "EXITINFO.BBS"))), name)
        return nc

    def test_native_stdio_door_on_a_pty(self):
        # Synchronet, Mystic, WWIV, Magicka: the door's standard input and
        # output (and error) are a pty that is its controlling terminal.
        # ENiGMA's stdio doors are the same, with the environment replaced
        # and the settings in the arguments of /usr/bin/env.
        for board_kind in ("native", "enigma"):
            with self.subTest(board_kind):
                board = self.board()
                node = self.node_dir(board, {"DOOR.SYS": door_sys()})
                master, slave, cooked = open_pty()

                def become_session_leader():
                    os.setsid()
                    fcntl.ioctl(0, termios.TIOCSCTTY, 0)

                if board_kind == "native":
                    command = [BIN]
                    env = door_env("stdio", console="tty", extra={"MARIGOLD_NODE_DIR": node, "TZ": "UTC"})
                else:
                    command = ["/usr/bin/env", "MARIGOLD_NODE_DIR=" + node, "MARIGOLD_LINK=stdio",
                               "MARIGOLD_CALLER_TERM=ansi-bbs", "MARIGOLD_CALLER_CHARSET=big5", BIN]
                    env = sanitizer_settings()
                proc = subprocess.Popen(command, cwd=board.dir, stdin=slave, stdout=slave, stderr=slave,
                                        env=env, preexec_fn=become_session_leader)
                self.run_call(Started(proc, Caller(FdEnd(master))), board, node)
                self.assertEqual(termios.tcgetattr(slave), cooked)  # the line as the board left it
                os.close(slave)

    def test_socket_handle_named_in_an_argument(self):
        # A %H-style placeholder: the board's command line puts the socket's
        # number into MARIGOLD_LINK through /usr/bin/env.
        board = self.board()
        node = self.node_dir(board)
        mine, theirs = socket.socketpair()
        handle = theirs.fileno()
        proc = subprocess.Popen(
            ["/usr/bin/env", "MARIGOLD_LINK=fd:%d" % handle, "MARIGOLD_TELNET=on",
             "MARIGOLD_NODE_DIR=" + node, BIN],
            cwd=board.dir, pass_fds=(handle,), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=door_env(None, extra={"TZ": "UTC"}))
        theirs.close()
        nc = self.run_call(Started(proc, Caller(mine)), board, node)
        self.assertTrue(nc.c.received.startswith(TELNET_OPENING), nc.c.received[:20])

    def test_loopback_port_the_board_listens_on_with_its_own_environment(self):
        # ENiGMA's socket doors: the board listens on 127.0.0.1 and the door
        # connects; its environment is replaced whole, so every setting goes
        # through /usr/bin/env in the arguments, {dropFileDir} among them.
        board = self.board()
        drop = self.node_dir(board)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        trace = os.path.join(board.dir, "pinwall.trace")  # where the recipe's failures are told
        args = ["/usr/bin/env", "MARIGOLD_NODE_DIR=" + drop, "MARIGOLD_NODE=3",
                "MARIGOLD_LINK=tcp:127.0.0.1:%d" % port,
                "MARIGOLD_CONSOLE=none", "MARIGOLD_CALLER_TERM=ansi-bbs",
                "MARIGOLD_CALLER_CHARSET=big5", "MARIGOLD_TRACE=" + trace, BIN]
        env = sanitizer_settings()
        proc = subprocess.Popen(args, cwd=board.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        listener.settimeout(10)
        conn, _ = listener.accept()
        listener.close()
        self.run_call(Started(proc, Caller(conn)), board, drop)
        self.assertIn(b"exit: 0, normal end\n--- ended ", read_file(trace))

    def test_one_door_per_connection_on_standard_input_and_output(self):
        # inetd, or a systemd socket unit with Accept=yes: each connection
        # gets a door with the socket on standard input and output.
        activate = shutil.which("systemd-socket-activate")
        if activate is None:
            self.skipTest("systemd-socket-activate is not installed")
        board = self.board()
        guest = self.node_dir(board)
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        env = door_env(None, extra={"TZ": "UTC"})
        trace = os.path.join(board.dir, "run.trace")
        settings = ["-E", "MARIGOLD_LINK=stdio", "-E", "MARIGOLD_TELNET=on",
                    "-E", "MARIGOLD_NODE_DIR=" + guest, "-E", "MARIGOLD_TRACE=" + trace,
                    "-E", "MARIGOLD_CONSOLE=none", "-E", "TZ=UTC"]
        for k in ("MARIGOLD_CALLER_TERM", "MARIGOLD_CALLER_CHARSET", "ASAN_OPTIONS", "LSAN_OPTIONS",
                  "UBSAN_OPTIONS"):
            if k in env:
                settings += ["-E", "%s=%s" % (k, env[k])]
        server = subprocess.Popen([activate, "--inetd", "--accept", "-l", "127.0.0.1:%d" % port]
                                  + settings + [BIN], cwd=board.dir, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.addCleanup(lambda: (server.kill(), server.wait()))
        conn = None
        deadline = time.monotonic() + 10
        while conn is None:
            try:
                conn = socket.create_connection(("127.0.0.1", port), timeout=1)
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

        class ByTrace:
            """The door is the server's child: its exit code is read from its trace."""

            def __init__(self, caller):
                self.caller = caller

            def wait(self, timeout=10.0):
                self.caller.wait_closed(timeout)
                deadline = time.monotonic() + timeout
                while b"--- ended" not in (read_file(trace) if os.path.exists(trace) else b""):
                    if time.monotonic() > deadline:
                        raise AssertionError("the door never finished its trace")
                    time.sleep(0.05)
                return int(re.search(rb"\nexit: (\d+),", read_file(trace)).group(1))

            def kill(self):
                self.caller.close()

        nc = self.run_call(ByTrace(Caller(conn)), board, guest)
        self.assertTrue(nc.c.received.startswith(TELNET_OPENING), nc.c.received[:20])

    def test_serial_line(self):
        # A serial port, here a pty pair: the door opens the device it is
        # named; the test holds the modem's side.
        for how in ("path", "door32"):
            with self.subTest(how):
                board = self.board()
                master, slave, cooked = open_pty()
                if how == "path":  # the board names the device
                    link, pass_fds, node = os.ttyname(slave), (), self.node_dir(board)
                else:  # the board hands over the open port
                    link, pass_fds = None, (slave,)
                    node = self.node_dir(board, {"DOOR32.SYS": door32(1, slave)})
                proc = subprocess.Popen([BIN], cwd=board.dir, pass_fds=pass_fds,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE,
                                        env=door_env(link, extra={"MARIGOLD_NODE_DIR": node, "TZ": "UTC"}))
                self.run_call(Started(proc, Caller(FdEnd(master))), board, node)
                self.assertEqual(termios.tcgetattr(slave), cooked)
                os.close(slave)


class SysopTerminal(unittest.TestCase):
    def test_a_24_row_terminal_keeps_the_status_line(self):
        board = Board(sample=True, baud=0)
        self.addCleanup(board.cleanup)
        door = TmuxDoor(board, link=None, height=24)
        self.addCleanup(door.close)
        # The notice and the status line come with different draws: wait for both.
        deadline = time.monotonic() + 10
        rows = door.wait_screen("Terminal 80x24")
        while "F8:" not in rows[23] and time.monotonic() < deadline:
            time.sleep(0.1)
            rows = door.screen()
        self.assertIn("Terminal 80x24: rows 23-24 of the caller's screen are hidden", rows[22])
        self.assertIn("F8:", rows[23])  # status page 0 on the last row


if __name__ == "__main__":
    unittest.main()
