"""Start-up decisions of the real binary, seen from the BBS: exit codes and files."""
import unittest

from harness import Board, Door


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.board = None

    def tearDown(self):
        if self.board:
            self.board.cleanup()

    def test_no_door_information_file_ends_with_0_and_keeps_the_exit_record(self):
        record = bytes(range(256)) * 5 + bytes(1493 - 1280)
        self.board = Board(info=False, files={"EXITINFO.BBS": record})
        door = Door(self.board, link=None)
        self.assertEqual(door.wait(), 0)
        self.assertEqual(self.board.read("EXITINFO.BBS"), record)

    def test_remote_rate_without_a_line_ends_with_0(self):
        self.board = Board(baud=2400)
        door = Door(self.board, link=None)
        self.assertEqual(door.wait(), 0)

    def test_dos_named_door_file_in_lower_case_is_found(self):
        self.board = Board(info=False)
        from harness import dorinfo
        self.board.write("dorinfo1.def", dorinfo(baud=2400))
        door = Door(self.board, link="tcp")
        self.assertIsNotNone(door.caller, "the door never connected to the caller")
        door.caller.recv_until(b"\x1b[2J")  # the door is running remotely
        door.caller.close()
        self.assertEqual(door.wait(), 1)


if __name__ == "__main__":
    unittest.main()
