"""EXITINFO.BBS as the BBS sees it after the real door ran: the record it left
comes back with the minutes the call used, every other byte as it was; a
record an earlier call left behind is replaced by one for this caller."""
import os
import struct
import unittest

from harness import Board, Door

# Kind 1 (1,493 bytes) slots used here.
RATE, USER_NAME, SECURITY, MINUTES_USED, MINUTES_LEFT = 0x000, 0x0F1, 0x175, 0x183, 0x1B3
WELCOME_END = "請按任一鍵繼續".encode("big5")
# The clock stands still, so the minutes left are exactly the ones given;
# file times stay real, so the record's age against the door file counts.
FROZEN_CLOCK = "2026-01-01 00:00:00"
CLOCK_ENV = {"TZ": "UTC", "NO_FAKE_STAT": "1"}


def word(image, offset):
    return struct.unpack_from("<H", image, offset)[0]


def kind1_record(minutes_left, minutes_used):
    # Filler bytes 1 to 5: every length byte fits its slot, so texts the
    # door takes and gives back leave the record as it was.
    image = bytearray((i * 7 + 3) % 5 + 1 for i in range(1493))
    struct.pack_into("<H", image, RATE, 2400)
    name = b"Earlier Caller"
    image[USER_NAME] = len(name)
    image[USER_NAME + 1:USER_NAME + 1 + len(name)] = name
    struct.pack_into("<H", image, SECURITY, 20)
    struct.pack_into("<H", image, MINUTES_USED, minutes_used)
    struct.pack_into("<H", image, MINUTES_LEFT, minutes_left)
    return bytes(image)


class ExitInfoTest(unittest.TestCase):
    def run_call(self, record, record_age=0):
        """One call that the caller ends by hanging up after the welcome screen."""
        board = Board(sample=True, baud=2400, user=("Lin", "Mei"), security=100, minutes=60,
                      files={"EXITINFO.BBS": record})
        self.addCleanup(board.cleanup)
        if record_age:
            info_time = os.stat(board.path("DORINFO1.DEF")).st_mtime
            os.utime(board.path("EXITINFO.BBS"), (info_time - record_age, info_time - record_age))
        door = Door(board, faketime=FROZEN_CLOCK, env=CLOCK_ENV)
        self.addCleanup(door.kill)
        self.assertIsNotNone(door.caller, "the door never connected to the caller")
        door.caller.recv_until(WELCOME_END)
        door.caller.close()
        code = door.wait()
        self.assertEqual([n for n in os.listdir(board.dir) if n.endswith(".tmp")], [])
        return code, board.read("EXITINFO.BBS")

    def test_record_comes_back_with_the_minutes_of_the_call(self):
        record = kind1_record(minutes_left=45, minutes_used=15)
        code, out = self.run_call(record)
        self.assertEqual(code, 1)  # carrier lost
        self.assertEqual(len(out), 1493)
        self.assertEqual(word(out, MINUTES_LEFT), 45)
        self.assertEqual(word(out, MINUTES_USED), 15)
        # Nothing else changed: not the rate, not the bytes the door does not take.
        self.assertEqual(out, record)

    def test_record_left_by_an_earlier_call_is_replaced(self):
        record = kind1_record(minutes_left=45, minutes_used=15)
        code, out = self.run_call(record, record_age=3600)
        self.assertEqual(code, 1)
        self.assertEqual(len(out), 1493)
        self.assertEqual(out[USER_NAME + 1:USER_NAME + 1 + out[USER_NAME]], b"Lin Mei")
        self.assertEqual(word(out, SECURITY), 100)
        self.assertEqual(word(out, MINUTES_LEFT), 60)
        self.assertEqual(word(out, MINUTES_USED), 0)
        self.assertEqual(word(out, RATE), 2400)  # this call's, from the door file
        self.assertEqual(out[0x2A:0xAA], bytes(128))  # none of the old record survives


if __name__ == "__main__":
    unittest.main()
