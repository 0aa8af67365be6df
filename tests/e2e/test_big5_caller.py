"""A Big5 terminal that sends one key per key press, as a UTF-8 terminal
through `luit -encoding Big5` does, on the real binary (here in the DOS
dialect, whose Backspace is 08h and Delete 7Fh): its Backspace, Delete and
Left inside Chinese text act on whole characters, and no byte of 80h-FFh
that is no part of a whole character reaches the note, typed or in the
caller's name."""
import unittest

from test_note_door import AFTER_NAME, FAKE_TIME, DoorCase, NoteCaller, big5

BS, DELETE, LEFT, HOME, RIGHT = b"\x08", b"\x7f", b"\x1b[D", b"\x1b[H", b"\x1b[C"
ONE_KEY_A_PRESS = {"MARIGOLD_CALLER_TERM": "ansi-bbs", "MARIGOLD_CALLER_CHARSET": "big5"}


def big5_whole(text):
    """True when every byte of 80h-FFh is part of a pair a Big5 reader shows."""
    i = 0
    while i < len(text):
        if text[i] < 0x80:
            i += 1
        elif 0xA1 <= text[i] <= 0xFE and i + 1 < len(text) and (
                0x40 <= text[i + 1] <= 0x7E or 0xA1 <= text[i + 1] <= 0xFE):
            i += 2
        else:
            return False
    return True


# What the caller types (one key press at a time, as luit sends it) and what
# the note must hold.
TYPED = [
    (b"Hi " + big5("中中文字") + BS, b"Hi " + big5("中中文")),                     # heading
    (big5("中文字") + HOME + RIGHT + DELETE, big5("中字")),                       # Delete after a character
    (big5("中文字") + LEFT + DELETE, big5("中文")),                               # Left, then Delete
    (big5("中文字") + LEFT + BS + b"x", big5("中") + b"x" + big5("字")),          # Left, then Backspace
    (b"x\x9b2Jy", b"x2Jy"),                                                        # a C1 byte typed
] + [(b"", b"")] * 5


class OneKeyAPress(DoorCase):
    def test_editing_inside_chinese_leaves_no_half_character(self):
        board = self.board(user=(b"\x9b5i", b"Lin"))  # CSI 5 i in the caller's name
        nc = NoteCaller(self.door(board, faketime=FAKE_TIME, env=ONE_KEY_A_PRESS))
        nc.pass_welcome()
        nc.write_up_to_question(TYPED[0][0], [typed for typed, _ in TYPED[1:]])
        nc.save(b"1")
        self.assertEqual(nc.leave(), 0)

        note = board.read("NOTE.ANS")
        body = (b"\x1b[0;1;37m 5i Lin \x1b[0;37m" + AFTER_NAME + b"\r\n" + b"\r\n\r"
                + b"  \x1b[0;1;37m" + TYPED[0][1] + b"\r\n\r\r\n\r"
                + b"".join(b"  " + stored + b"\r\n\r" for _, stored in TYPED[1:]))
        self.assertIn(body, note)
        self.assertNotIn(b"\x9b", note)
        # The caller's name and text (the rest of the note is the door's own,
        # with CP437's block mark FEh beside blanks and digits).
        self.assertTrue(big5_whole(body), body)


if __name__ == "__main__":
    unittest.main()
