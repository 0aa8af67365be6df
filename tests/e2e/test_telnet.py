"""Telnet callers on the real binary: what real clients send at the start and
in the middle of a call never reaches a key, the note or the screen, and the
wire carries the same picture as to a raw caller. The Debian telnet client in
a tmux pane calls the door's listener."""
import os
import shutil
import subprocess
import time
import unittest
import uuid

import harness
from harness import Board, Door
from test_note_door import (FAKE_TIME, MENU_PROMPT, NOTE_END, PROMPTS, SAVE_QUESTION,
                            WELCOME_END, COLOUR_PROMPT, big5)

IAC, SB, SE = 0xFF, 0xFA, 0xF0


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


# The door's opening: WILL ECHO, WILL SGA, DO SGA, DO TTYPE, DO NAWS.
OPENING = hexbytes("fffb01 fffb03 fffd03 fffd18 fffd1f")
TTYPE_SEND = hexbytes("fffa1801fff0")

# What clients send, captured from the real programs.
PUTTY_OPENING = hexbytes("fffb1f fffb20 fffb18 fffb27 fffd01 fffb03 fffd03")
DEBIAN_TELNET_ANSWER = hexbytes("fffd01 fffd03 fffb03 fffb18 fffb1f fffa1f00500019fff0")
WINDOW_SIZE = hexbytes("ff fb 1f ff fa 1f 00 50 00 18 ff f0")  # PuTTY after a resize


def ttype_is(name):
    return hexbytes("fffa1800") + name + hexbytes("fff0")


def strip_telnet(wire):
    """The data of a telnet stream and the list of its commands."""
    data, commands, i = bytearray(), [], 0
    while i < len(wire):
        b = wire[i]
        if b != IAC:
            data.append(b)
            i += 1
            continue
        cmd = wire[i + 1] if i + 1 < len(wire) else None
        if cmd == IAC:
            data.append(IAC)
            i += 2
        elif cmd == SB:
            end = wire.find(bytes([IAC, SE]), i)
            commands.append(wire[i:end + 2])
            i = end + 2
        elif cmd is not None and 0xFB <= cmd <= 0xFE:
            commands.append(wire[i:i + 3])
            i += 3
        else:
            commands.append(wire[i:i + 2])
            i += 2
    return bytes(data), commands


class Client:
    """A telnet client's manners: what it sends first, how it answers the
    door's opening, how it ends a line, what it slips in mid-call."""

    def __init__(self, name, opening=b"", answer=b"", ttype=None, enter=b"\r", mid=b""):
        self.name, self.opening, self.answer = name, opening, answer
        self.ttype, self.enter, self.mid = ttype, enter, mid


CLIENTS = [
    Client("PuTTY", opening=PUTTY_OPENING, ttype=b"xterm", enter=b"\r\n", mid=WINDOW_SIZE),
    Client("Debian telnet", answer=DEBIAN_TELNET_ANSWER, ttype=b"XTERM-256COLOR",
           enter=b"\r\x00", mid=hexbytes("fff1")),  # NOP
    Client("a client that sends no telnet at all"),
]

HEADING = big5("公告") + b"News"
LINES = [big5("第一行"), b"line two", b"", b"four"] + [b""] * 5
# A welcome screen holding a data byte FFh, which telnet must double.
WELCOME_WITH_FF = None


def welcome_with_ff():
    with open(os.path.join(harness.SAMPLE_BOARD, "PWLWEL.ANS"), "rb") as f:
        screen = f.read()
    return screen.replace(WELCOME_END, b"\xff" + WELCOME_END)


def run_call(case, client, telnet):
    """One call: welcome, W with a heading and lines, Y, colour 3, R; the
    note file, everything the door sent and its exit code."""
    board = Board(sample=True, baud=38400, files={"PWLWEL.ANS": welcome_with_ff()})
    case.addCleanup(board.cleanup)
    env = {"TZ": "UTC", "MARIGOLD_TELNET": "on" if telnet else "off"}
    door = Door(board, faketime=FAKE_TIME, env=env)
    case.addCleanup(door.kill)
    c = door.caller
    case.assertIsNotNone(c)
    mid = client.mid if telnet else b""
    enter = client.enter if telnet else b"\r"
    if telnet:
        c.recv_until(OPENING)
        c.send(client.opening + client.answer)
        if client.ttype:
            c.recv_until(TTYPE_SEND)
            c.send(ttype_is(client.ttype))
    c.recv_until(WELCOME_END)
    # Negotiation is no key: the welcome screen still waits.
    case.assertNotIn(MENU_PROMPT, c.recv_for(0.3))
    c.send(b" ")
    c.recv_until(MENU_PROMPT)
    start = c.mark()
    c.send(b"w")
    c.recv_until(b"\n\r1->", start=start)
    c.send(HEADING[:4] + mid + HEADING[4:] + enter)
    for n, (prompt, line) in enumerate(zip(PROMPTS, LINES)):
        c.recv_until(prompt, start=start)
        c.send(line[:2] + (mid if n == 1 else b"") + line[2:] + enter)
    c.recv_until(SAVE_QUESTION, start=start)
    c.send(mid + b"y")
    c.recv_until(COLOUR_PROMPT, start=start)
    c.send(b"3")
    c.recv_until(MENU_PROMPT, start=start)
    start = c.mark()
    c.send(b"r")
    c.recv_until(NOTE_END, start=start)
    c.send(b" ")
    c.recv_until(MENU_PROMPT, start=start)
    c.send(b"h")  # hang up, answer yes: the same last screen every time
    c.recv_until(b"(Y/N)", start=c.mark() - 40)
    c.send(b"y")
    rc = door.wait()
    return board.read("NOTE.ANS"), c.received, rc


class TelnetCallers(unittest.TestCase):
    def test_clients_get_what_a_raw_caller_gets(self):
        raw_note, raw_wire, raw_rc = run_call(self, CLIENTS[2], telnet=False)
        self.assertIn(b"\xff" + WELCOME_END, raw_wire)
        self.assertIn(HEADING, raw_note)
        for client in CLIENTS:
            with self.subTest(client=client.name):
                note, wire, rc = run_call(self, client, telnet=True)
                data, commands = strip_telnet(wire)
                self.assertEqual(note, raw_note)
                self.assertEqual(rc, raw_rc)
                self.assertEqual(data, raw_wire)
                self.assertIn(b"\xff\xff" + WELCOME_END, wire)
                self.assertEqual(b"".join(commands[:5]), OPENING)


@unittest.skipUnless(shutil.which("telnet"), "the telnet client is not installed")
class DebianTelnetOnTheListener(unittest.TestCase):
    """The telnet program in a tmux pane of 80 x 25 is the caller."""

    def setUp(self):
        self.board = Board(sample=True, baud=38400)
        self.addCleanup(self.board.cleanup)
        self.port = harness.unused_port()
        self.door = Door(self.board, link="listen:%d" % self.port, faketime=FAKE_TIME,
                         env={"TZ": "UTC"})
        self.addCleanup(self.door.kill)
        self.server = "pinwall-telnet-" + uuid.uuid4().hex[:8]
        self.tenv = dict(os.environ, LANG="C.UTF-8", TERM="xterm")
        self.tenv.pop("TMUX", None)
        # The door may not be listening yet: the pane dials until it is.
        dial = "for i in $(seq 50); do telnet 127.0.0.1 %d && break; sleep 0.1; done; sleep 600" % self.port
        subprocess.run(["tmux", "-L", self.server, "-f", "/dev/null", "new-session", "-d",
                        "-x", "80", "-y", "25", "sh", "-c", dial], check=True, env=self.tenv)
        self.addCleanup(subprocess.run, ["tmux", "-L", self.server, "kill-server"],
                        env=self.tenv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.server] + list(args), check=True,
                              env=self.tenv, stdout=subprocess.PIPE).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p").decode("utf-8", "replace")

    def wait_screen(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while text not in self.screen():
            if time.monotonic() > deadline:
                raise AssertionError("pane never showed %r:\n%s" % (text, self.screen()))
            time.sleep(0.05)

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def test_write_read_and_leave(self):
        self.wait_screen("Pinwall")  # the welcome screen
        time.sleep(0.3)
        self.keys("x")
        self.wait_screen("(R/W/H/B)")
        self.keys("w")
        self.wait_screen("1->")
        self.keys("-l", "Hello")
        self.keys("Enter")
        for n, line in enumerate(["first line", "second line", "", "fourth"], start=2):
            self.wait_screen("%d->" % n)
            self.keys("-l", line) if line else None
            self.keys("Enter")
        for n in range(6, 11):
            self.wait_screen("%d>" % n if n == 10 else "%d->" % n)
            self.keys("Enter")
        time.sleep(0.2)
        self.keys("y")
        self.wait_screen("1")  # the colour menu
        time.sleep(0.2)
        self.keys("5")
        self.wait_screen("(R/W/H/B)")
        note = self.board.read("NOTE.ANS")
        body = (b"  \x1b[0;1;36mHello\r\n\r\r\n\r  first line\r\n\r  second line\r\n\r"
                b"  \r\n\r  fourth\r\n\r" + b"  \r\n\r" * 5)
        self.assertIn(body, note)
        self.assertNotIn(b"\x00", note)
        self.assertNotIn(b"\n\n", note)
        self.keys("r")
        self.wait_screen("fourth")
        self.keys("Space")
        self.wait_screen("(R/W/H/B)")
        self.keys("b")
        time.sleep(0.5)
        self.keys("Space")
        self.assertEqual(self.door.wait(), 0)
        self.assertEqual(self.board.read("NOTE.ANS"), note)
        self.wait_screen("Connection closed by foreign host")


if __name__ == "__main__":
    unittest.main()
