"""The caller's line on the real binary: bytes arrive exactly as written, over
TCP, a socket or a pty handed over as standard input and output, or a device
path; a pty is raw during the run and restored after it; a caller who hangs
up or stops reading, and the system's ending signals, end the run with 1."""
import fcntl
import os
import pty
import select
import signal
import socket
import subprocess
import termios
import time
import unittest

import harness

EXIT_RECORD_SIZE = 1493  # the kind Pinwall asks for


def every_byte_screen(copies=1):
    return bytes(range(256)) * copies + b"\r\nend of screen\r\n"


class Reader:
    """Collects what the door sends on a descriptor (pty master or socket)."""

    def __init__(self, fd):
        self.fd = fd
        self.received = b""

    def until(self, pattern, timeout=10.0):
        deadline = time.monotonic() + timeout
        while pattern not in self.received:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("never got %r; got %r" % (pattern, self.received[-200:]))
            r, _, _ = select.select([self.fd], [], [], left)
            if not r:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            if not data:
                raise AssertionError("line closed before %r" % pattern)
            self.received += data
        return self.received


def start_on_descriptors(board, link, stdin, stdout, pass_fds=()):
    """The door with MARIGOLD_LINK=link and the given standard descriptors."""
    return subprocess.Popen([harness.BIN], cwd=board.dir, stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, pass_fds=pass_fds,
                            env=harness.door_env(link), start_new_session=True)


def wait_exit(proc, timeout=10.0):
    try:
        proc.communicate(timeout=timeout)
        return proc.returncode
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise AssertionError("door did not end within %.1f s" % timeout)


class LinkTest(unittest.TestCase):
    def board(self, **files):
        b = harness.Board(sample=True, baud=38400, files=files)
        self.addCleanup(b.cleanup)
        return b

    def tcp_door(self, board):
        door = harness.Door(board)
        self.addCleanup(door.kill)
        self.assertIsNotNone(door.caller, "the door never connected")
        return door

    def test_tcp_caller_gets_every_byte_value_unchanged(self):
        screen = every_byte_screen(4)
        for baud in (38400, 2400):  # gathered writes, and paced single bytes
            with self.subTest(baud=baud):
                board = harness.Board(sample=True, baud=baud, files={"PWLWEL.ANS": screen})
                self.addCleanup(board.cleanup)
                door = self.tcp_door(board)
                got = door.caller.recv_until(screen, timeout=20)
                self.assertEqual(got.count(screen), 1)
                door.signal(signal.SIGTERM)
                self.assertEqual(door.wait(), 1)

    def test_tcp_caller_hanging_up_mid_output_ends_the_run_with_1(self):
        # Far more than the socket buffers hold: the door is still writing
        # when the caller goes, and must not die of SIGPIPE or hang.
        board = self.board(**{"PWLWEL.ANS": every_byte_screen(4000)})
        door = self.tcp_door(board)
        door.caller.recv_until(bytes(range(256)))
        door.caller.close()
        self.assertEqual(door.wait(timeout=15), 1)

    def test_sigterm_writes_the_exit_record_and_ends_with_1(self):
        board = self.board()
        door = self.tcp_door(board)
        door.caller.recv_until(board.read("PWLWEL.ANS")[-16:].rstrip(b"\x1a"))
        door.signal(signal.SIGTERM)
        self.assertEqual(door.wait(), 1)
        self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)

    def test_socket_handed_over_as_standard_input_and_output(self):
        board = self.board(**{"PWLWEL.ANS": every_byte_screen()})
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        proc = start_on_descriptors(board, "stdio", theirs.fileno(), theirs.fileno())
        theirs.close()
        Reader(ours.fileno()).until(every_byte_screen())
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(wait_exit(proc), 1)
        self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)

    def test_inherited_descriptor_named_by_number(self):
        board = self.board(**{"PWLWEL.ANS": every_byte_screen()})
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        proc = start_on_descriptors(board, "fd:%d" % theirs.fileno(), subprocess.DEVNULL,
                                    subprocess.DEVNULL, pass_fds=(theirs.fileno(),))
        theirs.close()
        Reader(ours.fileno()).until(every_byte_screen())
        ours.close()  # the caller hangs up
        self.assertEqual(wait_exit(proc), 1)

    def test_pty_line_is_raw_during_the_run_and_restored_after(self):
        for how in ("stdio", "device path"):
            with self.subTest(link=how):
                board = self.board(**{"PWLWEL.ANS": every_byte_screen()})
                master, slave = pty.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                before = termios.tcgetattr(slave)
                if how == "stdio":
                    proc = start_on_descriptors(board, "stdio", slave, slave)
                else:
                    proc = start_on_descriptors(board, os.ttyname(slave), subprocess.DEVNULL,
                                                subprocess.DEVNULL)
                self.addCleanup(lambda p=proc: p.poll() is None and wait_exit(p, 0))
                reader = Reader(master)
                # LF would come out as CR LF with output processing on.
                reader.until(every_byte_screen())
                during = termios.tcgetattr(slave)
                lflag, oflag, iflag = during[3], during[1], during[0]
                self.assertEqual(lflag & (termios.ECHO | termios.ICANON | termios.ISIG), 0)
                self.assertEqual(oflag & termios.OPOST, 0)
                self.assertEqual(iflag & termios.ICRNL, 0)
                # A serial port takes the door's XON/XOFF flow control.
                flow = termios.IXON | termios.IXOFF
                self.assertEqual(iflag & flow, 0 if how == "stdio" else flow)
                # 03h is a key, not an interrupt: the welcome's wait takes it
                # and the menu follows.
                os.write(master, b"\x03")
                reader.until(board.read("PWLTOP.ANS")[-16:].rstrip(b"\x1a"))
                self.assertIsNone(proc.poll())
                proc.send_signal(signal.SIGTERM)
                self.assertEqual(wait_exit(proc), 1)
                self.assertEqual(termios.tcgetattr(slave), before)

    def test_caller_who_stops_reading_cannot_hold_the_door(self):
        # Output to a pipe nobody reads: the door's flush waits, yet the
        # ending signal still ends the run and the exit record is written.
        board = self.board(**{"PWLWEL.ANS": every_byte_screen(2000)})
        keys_ours, keys_theirs = socket.socketpair()
        self.addCleanup(keys_ours.close)
        out_read, out_write = os.pipe()
        self.addCleanup(os.close, out_read)
        proc = start_on_descriptors(board, "stdio", keys_theirs.fileno(), out_write)
        keys_theirs.close()
        os.close(out_write)
        # The pipe fills, proving the door has output it cannot get rid of.
        Reader(out_read).until(b"\x00\x01\x02")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            size = fcntl.ioctl(out_read, termios.FIONREAD, b"\0\0\0\0")
            if int.from_bytes(size, "little") >= 60000:
                break
            time.sleep(0.05)
        self.assertIsNone(proc.poll())
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(wait_exit(proc, timeout=10), 1)
        self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)


if __name__ == "__main__":
    unittest.main()
