"""An anonymous telnet caller attacking the door's telnet filter, on the real
binary over 127.0.0.1: a subnegotiation of an option nobody agreed to
(COMPRESS2's start marker) must not make the door inflate what follows, and
one too long to keep must not leak into the text. Each attack is typed into
the note, so the note shows what reached the door as typing."""
import os
import threading
import unittest
import zlib

from test_note_door import DoorCase, NoteCaller

IAC, SB, SE = b"\xff", b"\xfa", b"\xf0"
# IAC SB COMPRESS2 IAC SE: from here on a server that agreed to compress
# would send compressed bytes. The door never offered it.
COMPRESS2_MARKER = IAC + SB + b"\x56" + IAC + SE
CLIENT_WILL_TTYPE_NAWS = bytes.fromhex("fffb18 fffb1f")
# 64 MB of zeros deflated into about 65 KB.
BOMB = zlib.compress(b"\0" * (64 << 20), 9)
BOMBS = 16


def subnegotiation(option, body):
    return IAC + SB + bytes([option]) + body + IAC + SE


def cpu_seconds(pid):
    """User and system CPU time the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class TelnetAttacks(DoorCase):
    def telnet_door(self):
        board = self.board()
        door = self.door(board, env={"MARIGOLD_TELNET": "on"})
        nc = NoteCaller(door)
        nc.c.send(CLIENT_WILL_TTYPE_NAWS)
        nc.pass_welcome()
        return board, door, nc

    def finish(self, nc):
        nc.save(b"3")
        self.assertEqual(nc.leave(), 0)

    def test_compress2_marker_leaves_compressed_and_plain_typing_as_typed(self):
        board, door, nc = self.telnet_door()
        compressed = zlib.compress(b"Zipped")
        self.assertNotIn(b"\r", compressed)
        # Compressed bytes are no typing of the caller's, and the plain
        # typing after them is not lost.
        nc.write_up_to_question(b"Head", [COMPRESS2_MARKER + compressed + b" Plain", b"after"] + [b""] * 7)
        self.finish(nc)
        note = board.read("NOTE.ANS")
        self.assertNotIn(b"Zipped", note)
        self.assertIn(b"Plain", note)
        self.assertIn(b"after", note)

    def test_deflate_bomb_costs_what_its_bytes_cost(self):
        """The same bytes typed into the heading with and without the
        COMPRESS2 marker before each bomb: inflated, 16 bombs would take the
        door seconds of CPU; taken as the bytes they are, they cost the same
        as without the marker."""
        self.assertNotIn(IAC + SB, BOMB)  # the bytes after it stay data
        costs = {}
        # Each bomb ends its compressed stream: a marker starts each one.
        for name, lead in (("plain", b""), ("marker", COMPRESS2_MARKER)):
            bombs = (lead + BOMB) * BOMBS
            with self.subTest(name):
                board, door, nc = self.telnet_door()
                start = nc.c.mark()
                nc.c.send(b"w")
                nc.c.recv_until(b"\n\r1->", start=start)
                before = cpu_seconds(door.proc.pid)
                sender = threading.Thread(target=nc.c.send, args=(bombs + b"xxx\r",))
                sender.start()
                while sender.is_alive():
                    nc.c.recv_for(0.2)
                sender.join()
                nc.c.recv_until(b"\n\r\n\r2->", start=start, timeout=60)
                costs[name] = cpu_seconds(door.proc.pid) - before
                door.kill()
        # Inflated, the bombs cost several times what the bytes cost; the
        # bound leaves room for a busy machine.
        self.assertLess(costs["marker"], 1.5 * costs["plain"] + 0.3,
                        "CPU seconds with the marker %.2f, without %.2f" % (costs["marker"], costs["plain"]))

    def test_over_long_subnegotiation_leaks_nothing_into_the_text(self):
        for name, option in (("terminal type", 0x18), ("window size", 0x1F)):
            with self.subTest(name):
                board, door, nc = self.telnet_door()
                body = (b"\x00" if option == 0x18 else b"") + b"Q" * (16384 + 10)
                attack = subnegotiation(option, body)
                nc.write_up_to_question(b"He" + attack + b"ad", [b"li" + attack + b"ne"] + [b""] * 8)
                self.finish(nc)
                note = board.read("NOTE.ANS")
                self.assertIn(b"Head", note)
                self.assertIn(b"line", note)
                self.assertNotIn(b"Q", note)


if __name__ == "__main__":
    unittest.main()
