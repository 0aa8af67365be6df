"""Callers who misbehave on the line, on the real binary over 127.0.0.1: one
who stops reading in the middle of a large screen, one who floods the door
with input. Each test says what it tried and what it found."""
import signal
import threading
import time
import unittest

from test_note_door import BACK_TEXT, DoorCase, NoteCaller

EXIT_RECORD_SIZE = 1493  # the kind Pinwall asks for


def memory_kb(pid):
    """Resident and peak resident memory of a process, in kB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


class CallerWhoStopsReading(DoorCase):
    """The caller takes the first bytes of a screen of several megabytes and
    then reads nothing more, so the door's output backs up in the socket.
    SIGTERM from the BBS must still end the run with 1 within a few seconds,
    with the exit record written."""

    def test_sigterm_ends_a_stuck_send_with_1_and_the_record(self):
        screen = bytes(range(32, 127)) * 40000 + b"\r\n"  # 3.8 MB
        board = self.board(files={"PWLWEL.ANS": screen})
        door = self.door(board)
        self.assertIsNotNone(door.caller, "the door never connected")
        door.caller.recv_until(bytes(range(32, 127)))
        time.sleep(0.5)  # the socket buffers fill; the door waits to send
        self.assertTrue(door.running(), "the door ended on its own")
        started = time.monotonic()
        door.signal(signal.SIGTERM)
        self.assertEqual(door.wait(timeout=10), 1)
        self.assertLess(time.monotonic() - started, 5, "the ending signal took too long")
        self.assertEqual(len(board.read("EXITINFO.BBS")), EXIT_RECORD_SIZE)
        self.assertLess(len(door.caller.received), len(screen), "the caller read it all after all")


class CallerWhoFloodsTheLine(DoorCase):
    """10 MB of key bytes that choose nothing at the menu, sent as fast as
    the socket takes them: the door's memory stays where it was (the flood
    waits in the kernel's buffers, not in the door), and once the flood is
    over the door answers the next key."""

    FLOOD = 10 << 20
    MEMORY_GROWTH_LIMIT_KB = 8 << 10

    def test_ten_megabytes_of_input_leave_memory_bounded_and_the_door_answering(self):
        board = self.board()
        door = self.door(board)
        nc = NoteCaller(door)
        nc.pass_welcome()
        _, peak_before = memory_kb(door.proc.pid)

        sender = threading.Thread(target=nc.c.send, args=(b"x" * self.FLOOD,))
        sender.start()
        highest = peak_before
        while sender.is_alive():
            nc.c.recv_for(0.2)
            highest = max(highest, memory_kb(door.proc.pid)[1])
        sender.join()
        self.assertTrue(door.running(), "the flood ended the run")
        start = nc.c.mark()
        nc.c.send(b"B")
        nc.c.recv_until(BACK_TEXT, start=start, timeout=30)
        highest = max(highest, memory_kb(door.proc.pid)[1])
        self.assertLess(highest - peak_before, self.MEMORY_GROWTH_LIMIT_KB,
                        "peak memory grew from %d kB to %d kB" % (peak_before, highest))
        nc.c.send(b" ")
        self.assertEqual(door.wait(), 0)


if __name__ == "__main__":
    unittest.main()
