"""Runs the real door binary from outside, as a BBS, a caller and a sysop would.

A Board is a temporary board directory with a door information file. A Door
is the binary started in it with a caller on a 127.0.0.1 TCP link
(MARIGOLD_LINK=tcp:...), the test holding the listening end. TmuxDoor runs
the same inside a private tmux server of 80 x 25 so the sysop's screen can be
read with capture-pane and typed on with send-keys.
"""
import atexit
import ctypes
import ctypes.util
import glob
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unicodedata
import uuid

SOURCE_DIR = os.environ.get("PINWALL_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("PINWALL_BIN") or os.path.join(SOURCE_DIR, "build", "pinwall")
SAMPLE_BOARD = os.path.join(SOURCE_DIR, "examples", "board")


def faketime_lib():
    """libfaketime's preload library wherever this system keeps it (the
    Debian package puts it under the multiarch library directory)."""
    candidates = glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + glob.glob(
        "/usr/lib*/faketime/libfaketime.so.1") + glob.glob("/usr/local/lib*/faketime/libfaketime.so.1")
    if not candidates:
        raise AssertionError("libfaketime.so.1 not found (Debian package libfaketime)")
    return candidates[0]


class FrozenClock:
    """A wall clock the test sets: libfaketime reads the time from a file
    at every call, so the door's clock stands still until the test moves
    it (past a minute, past the time limit) and no step depends on how
    fast the machine runs. The monotonic clock stays real."""

    def __init__(self, directory, start="2026-01-01 00:00:00"):
        self.path = os.path.join(directory, ".faketime")
        self.set(start)

    def set(self, moment):
        with open(self.path + ".tmp", "w") as f:
            f.write("@%s\n" % moment)
        os.rename(self.path + ".tmp", self.path)

    def env(self):
        return {"LD_PRELOAD": faketime_lib(), "FAKETIME_TIMESTAMP_FILE": self.path, "FAKETIME_NO_CACHE": "1",
                "DONT_FAKE_MONOTONIC": "1", "NO_FAKE_STAT": "1",
                # The sanitizer runtime insists on coming first; a preloaded
                # libfaketime is harmless to it.
                "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}


def unused_port():
    """A loopback TCP port nothing listens on at the moment."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def dorinfo(bbs="Test BBS", sysop=("Sysop", "Chen"), port="COM1", baud=2400,
            user=("Lin", "Mei"), location="Taipei", ansi=1, security=100, minutes=60,
            rate_text=None):
    """The twelve lines of a door information file, CR LF ended."""
    rate = rate_text if rate_text is not None else "%d BAUD,N,8,1" % baud
    lines = [bbs, sysop[0], sysop[1], port, rate, " 0", user[0], user[1], location,
             str(ansi), str(security), str(minutes)]
    out = b""
    for line in lines:
        out += (line.encode("big5") if isinstance(line, str) else line) + b"\r\n"
    return out


# The caller's client in a tmux pane: listens on a port it writes to the
# file named by its argument, puts its terminal in raw mode and passes bytes
# both ways between the door's line and the pane, as telnet does without
# options.
CLIENT_RELAY = r"""
import os, select, socket, sys, tty
port_file = sys.argv[1]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
with open(port_file + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
conn, _ = s.accept()
tty.setraw(0)
while True:
    ready, _, _ = select.select([conn, 0], [], [])
    if conn in ready:
        data = conn.recv(65536)
        if not data:
            break
        os.write(1, data)
    if 0 in ready:
        conn.sendall(os.read(0, 1024))
"""


class Board:
    """A scratch board directory; sample=True starts from examples/board."""

    def __init__(self, sample=False, info=True, files=None, **info_args):
        self.dir = tempfile.mkdtemp(prefix="pinwall-test-")
        atexit.register(self.cleanup)  # also for tests that do not clean up themselves
        if sample:
            for name in os.listdir(SAMPLE_BOARD):
                shutil.copy(os.path.join(SAMPLE_BOARD, name), self.dir)
        if info:
            self.write("DORINFO1.DEF", dorinfo(**info_args))
        for name, data in (files or {}).items():
            self.write(name, data)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.path(name))

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Caller:
    """The caller's end of the link: a socket with a record of all it got."""

    def __init__(self, sock):
        self.sock = sock
        self.received = b""
        self.closed = False

    def send(self, data):
        self.sock.sendall(data)

    def _read_some(self, timeout):
        if self.closed:
            return False
        r, _, _ = select.select([self.sock], [], [], max(0.0, timeout))
        if not r:
            return False
        try:
            data = self.sock.recv(65536)
        except (ConnectionResetError, OSError):
            data = b""
        if not data:
            self.closed = True
            return False
        self.received += data
        return True

    def recv_until(self, pattern, timeout=10.0, start=0):
        """Reads until `pattern` appears after offset `start`; returns all received."""
        deadline = time.monotonic() + timeout
        while pattern not in self.received[start:]:
            left = deadline - time.monotonic()
            if left <= 0 or (self.closed and pattern not in self.received[start:]):
                raise AssertionError("caller never got %r; got %r" % (pattern, self.received[-400:]))
            self._read_some(left)
        return self.received

    def recv_for(self, seconds):
        """Collects whatever arrives during `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not self.closed:
            self._read_some(deadline - time.monotonic())
        return self.received

    def wait_closed(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not self.closed and time.monotonic() < deadline:
            self._read_some(deadline - time.monotonic())
        return self.closed

    def mark(self):
        return len(self.received)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
        self.closed = True


def door_env(link, console="none", faketime=None, extra=None):
    env = dict(os.environ)
    for k in list(env):
        if k.startswith("MARIGOLD_"):
            del env[k]
    env["MARIGOLD_CONSOLE"] = console
    # The raw test callers never answer a terminal probe and check the
    # DOS-dialect Big5 bytes; tests of the other profiles override these.
    env["MARIGOLD_CALLER_TERM"] = "ansi-bbs"
    env["MARIGOLD_CALLER_CHARSET"] = "big5"
    if link is not None:
        env["MARIGOLD_LINK"] = link
    env.setdefault("LANG", "C.UTF-8")
    if faketime:
        env["LD_PRELOAD"] = faketime_lib()
        env["FAKETIME"] = faketime
        env["FAKETIME_NO_CACHE"] = "1"
        env["DONT_FAKE_MONOTONIC"] = "1"
        env["NO_FAKE_STAT"] = "1"  # file times stay real: the exit record's age is compared
        # The sanitizer runtime insists on coming first; a preloaded
        # libfaketime is harmless to it.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    env.update(extra or {})
    return env


class Door:
    """build/pinwall in a board directory with a TCP caller (or no link at all
    with link=None: a local run)."""

    def __init__(self, board, link="tcp", faketime=None, env=None, accept_timeout=10.0,
                 preexec_fn=None):
        self.board = board
        self.listener = None
        self.caller = None
        link_value = None
        if link == "tcp":
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.bind(("127.0.0.1", 0))
            self.listener.listen(1)
            link_value = "tcp:127.0.0.1:%d" % self.listener.getsockname()[1]
        elif link is not None:
            link_value = link
        self.proc = subprocess.Popen([BIN], cwd=board.dir, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=door_env(link_value, faketime=faketime, extra=env),
                                     preexec_fn=preexec_fn)
        if self.listener is not None:
            self.listener.settimeout(accept_timeout)
            try:
                conn, _ = self.listener.accept()
                self.caller = Caller(conn)
            except socket.timeout:
                self.caller = None
            self.listener.close()

    def wait(self, timeout=10.0):
        """Exit code of the door; fails the test when it does not end."""
        try:
            rc = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("door did not end within %.1f s" % timeout)
        self.stdout, self.stderr = self.proc.communicate()
        return rc

    def running(self):
        return self.proc.poll() is None

    def signal(self, sig):
        self.proc.send_signal(sig)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.caller:
            self.caller.close()


class TmuxDoor:
    """The door on a private tmux server's 80 x 25 pane as the sysop's screen,
    with a TCP caller unless link=None."""

    def __init__(self, board, link="tcp", faketime=None, env=None, charset=None,
                 width=80, height=25, accept_timeout=10.0):
        self.board = board
        self.server = "pinwall-" + uuid.uuid4().hex[:10]
        self.rc_file = board.path(".exit-code-" + self.server)
        self.caller = None
        listener = None
        link_value = None
        if link == "tcp":
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            link_value = "tcp:127.0.0.1:%d" % listener.getsockname()[1]
        elif link is not None:
            link_value = link
        extra = dict(env or {})
        if charset:
            extra["MARIGOLD_CHARSET"] = charset
        denv = door_env(link_value, console="tty", faketime=faketime, extra=extra)
        exports = " ".join("%s=%s" % (k, shlex_quote(v)) for k, v in sorted(denv.items())
                           if k.startswith(("MARIGOLD_", "LD_PRELOAD", "FAKETIME", "DONT_FAKE", "NO_FAKE", "ASAN_", "LANG", "LC_")))
        inner = "cd %s && env %s %s; echo $? > %s" % (
            shlex_quote(board.dir), exports, shlex_quote(BIN), shlex_quote(self.rc_file))
        tenv = dict(os.environ, LANG="C.UTF-8")
        tenv.pop("TMUX", None)
        self._tmux_env = tenv
        subprocess.run(["tmux", "-L", self.server, "-f", "/dev/null", "new-session", "-d",
                        "-x", str(width), "-y", str(height), "-s", "door",
                        "sh", "-c", inner + "; sleep 600"],
                       check=True, env=tenv)
        self.tmux("set-option", "-g", "status", "off")
        if listener is not None:
            listener.settimeout(accept_timeout)
            try:
                conn, _ = listener.accept()
                self.caller = Caller(conn)
            except socket.timeout:
                self.caller = None
            listener.close()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.server] + list(args), check=True,
                              env=self._tmux_env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE).stdout

    def screen(self):
        """The pane's rows as text (UTF-8 decoded)."""
        out = self.tmux("capture-pane", "-p", "-t", "door")
        return out.decode("utf-8", "replace").split("\n")[:25]

    def screen_with_attributes(self):
        return self.tmux("capture-pane", "-p", "-e", "-t", "door").decode("utf-8", "replace")

    def cells(self):
        """The pane's 25 rows as cells with their colours (sgr_cells); -N
        keeps the blanks at a row's end, whose background shows."""
        out = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "door").decode("utf-8", "replace")
        return sgr_cells(out, 25, 80)

    def cursor(self):
        out = self.tmux("display-message", "-p", "-t", "door", "#{cursor_x} #{cursor_y}")
        x, y = out.decode().split()
        return int(x), int(y)

    def keys(self, *keys):
        """tmux send-keys names: 'F1', 'PageUp', 'M-h', 'Enter', 'Escape', or text with -l."""
        self.tmux("send-keys", "-t", "door", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "door", "-l", text)

    def wait_screen(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if any(text in row for row in rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError("screen never showed %r:\n%s" % (text, "\n".join(rows)))
            time.sleep(0.1)

    def wait(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(self.rc_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except FileNotFoundError:
                pass
            time.sleep(0.1)
        raise AssertionError("door in tmux did not end within %.1f s" % timeout)

    def close(self):
        if self.caller:
            self.caller.close()
        subprocess.run(["tmux", "-L", self.server, "kill-server"], env=self._tmux_env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


class Look(tuple):
    """A cell's colours as a terminal shows them: foreground 0-15 (bold or
    a bright code gives 8-15; the terminal's default is 7), background 0-7
    (default 0) and blink."""

    def __new__(cls, fg=7, bg=0, blink=False):
        return tuple.__new__(cls, (fg, bg, blink))

    def __repr__(self):
        return "fg%d/bg%d%s" % (self[0], self[1], "/blink" if self[2] else "")


def cell_width(ch):
    """Columns a terminal gives a character: two for the East Asian wide and
    fullwidth ones, one for every other."""
    return 2 if ch and unicodedata.east_asian_width(ch) in ("W", "F") else 1


class _Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg, self.bg, self.bold, self.blink, self.reverse = None, None, False, False, False

    def apply(self, params):
        numbers = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
        i = 0
        while i < len(numbers):
            n = numbers[i]
            if n == 0:
                self.reset()
            elif n == 1:
                self.bold = True
            elif n == 22:
                self.bold = False
            elif n == 5:
                self.blink = True
            elif n == 25:
                self.blink = False
            elif n == 7:
                self.reverse = True
            elif n == 27:
                self.reverse = False
            elif 30 <= n <= 37:
                self.fg = n - 30
            elif 90 <= n <= 97:
                self.fg = n - 90 + 8
            elif n == 39:
                self.fg = None
            elif 40 <= n <= 47:
                self.bg = n - 40
            elif 100 <= n <= 107:
                self.bg = n - 100
            elif n == 49:
                self.bg = None
            elif n in (38, 48) and i + 2 < len(numbers) and numbers[i + 1] == 5:
                if n == 38:
                    self.fg = numbers[i + 2]
                else:
                    self.bg = numbers[i + 2] % 8
                i += 2
            i += 1

    def look(self):
        return make_look(self.fg, self.bg, self.bold, self.blink, self.reverse)


def make_look(fg, bg, bold, blink, reverse):
    """A Look from a terminal's colour state (None for a default colour)."""
    fg = 7 if fg is None else fg
    bg = 0 if bg is None else bg
    if bold and fg < 8:
        fg += 8
    if reverse:
        fg, bg = bg, fg & 7
    return Look(fg, bg & 7, blink)


def sgr_cells(text, rows, cols):
    """tmux capture-pane -e output as rows of (character, Look) cells. The
    colours carry on from row to row as tmux writes them; a wide character
    is its cell and a "" cell after it; rows are padded with blanks."""
    pen = _Pen()
    out = []
    for line in text.split("\n")[:rows]:
        row = []
        i = 0
        while i < len(line):
            if line[i] == "\x1b" and line[i + 1:i + 2] == "[":
                end = i + 2
                while end < len(line) and not ("@" <= line[end] <= "~"):
                    end += 1
                if line[end:end + 1] == "m":
                    pen.apply(line[i + 2:end])
                i = end + 1
                continue
            ch = line[i]
            row.append((ch, pen.look()))
            if cell_width(ch) == 2:
                row.append(("", pen.look()))
            i += 1
        row += [(" ", Look())] * (cols - len(row))
        out.append(row[:cols])
    while len(out) < rows:
        out.append([(" ", Look())] * cols)
    return out


class _VTermPos(ctypes.Structure):
    _fields_ = [("row", ctypes.c_int), ("col", ctypes.c_int)]


class _VTermCell(ctypes.Structure):
    # VTermScreenCell: six code points, the width, the attribute bits in one
    # unsigned int, then the foreground and background colours (a type byte
    # followed by a palette index or three RGB bytes).
    _fields_ = [("chars", ctypes.c_uint32 * 6), ("width", ctypes.c_char),
                ("attrs", ctypes.c_uint), ("fg", ctypes.c_uint8 * 4), ("bg", ctypes.c_uint8 * 4)]


_VTERM_COLOR_INDEXED = 0x01
_VTERM_COLOR_DEFAULT_FG = 0x02
_VTERM_COLOR_DEFAULT_BG = 0x04


class CallerScreen:
    """What the caller's terminal shows: the bytes the caller received fed
    into libvterm, 80 x 24 by default. fg(row, col) is the ANSI colour index
    (0-7, None for the terminal's default) and bold(row, col) the bold bit,
    which an ANSI caller's terminal shows as the bright colour."""

    _lib = None

    def __init__(self, data=b"", rows=24, cols=80, utf8=False):
        if CallerScreen._lib is None:
            path = ctypes.util.find_library("vterm")
            if path is None:
                raise AssertionError("libvterm not found (Debian package libvterm0)")
            lib = ctypes.CDLL(path)
            lib.vterm_new.restype = ctypes.c_void_p
            lib.vterm_new.argtypes = [ctypes.c_int, ctypes.c_int]
            lib.vterm_set_utf8.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.vterm_obtain_screen.restype = ctypes.c_void_p
            lib.vterm_obtain_screen.argtypes = [ctypes.c_void_p]
            lib.vterm_screen_reset.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.vterm_input_write.restype = ctypes.c_size_t
            lib.vterm_input_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
            lib.vterm_screen_get_cell.argtypes = [ctypes.c_void_p, _VTermPos,
                                                  ctypes.POINTER(_VTermCell)]
            lib.vterm_free.argtypes = [ctypes.c_void_p]
            CallerScreen._lib = lib
        self.rows, self.cols = rows, cols
        self._vt = self._lib.vterm_new(rows, cols)
        self._lib.vterm_set_utf8(self._vt, 1 if utf8 else 0)
        self._screen = self._lib.vterm_obtain_screen(self._vt)
        self._lib.vterm_screen_reset(self._screen, 1)
        self.feed(data)

    def __del__(self):
        if getattr(self, "_vt", None):
            self._lib.vterm_free(self._vt)
            self._vt = None

    def feed(self, data):
        if data:
            self._lib.vterm_input_write(self._vt, data, len(data))

    def _cell(self, row, col):
        cell = _VTermCell()
        self._lib.vterm_screen_get_cell(self._screen, _VTermPos(row, col), ctypes.byref(cell))
        return cell

    def char(self, row, col):
        """The cell's character; "" for the right half of a wide one."""
        c = self._cell(row, col).chars[0]
        if c == 0xFFFFFFFF:
            return ""
        return chr(c) if c else " "

    def text(self, row):
        return "".join(self.char(row, col) for col in range(self.cols)).rstrip()

    def fg(self, row, col):
        kind, index = self._cell(row, col).fg[0], self._cell(row, col).fg[1]
        if kind & _VTERM_COLOR_DEFAULT_FG or not kind & _VTERM_COLOR_INDEXED:
            return None
        return index

    def bold(self, row, col):
        return bool(self._cell(row, col).attrs & 1)

    def look(self, row, col):
        cell = self._cell(row, col)
        colour = lambda c, default: None if c[0] & default or not c[0] & _VTERM_COLOR_INDEXED else c[1]
        # VTermScreenCellAttrs: bold bit 0, underline 1-2, italic 3, blink 4, reverse 5.
        return make_look(colour(cell.fg, _VTERM_COLOR_DEFAULT_FG), colour(cell.bg, _VTERM_COLOR_DEFAULT_BG),
                         bool(cell.attrs & 1), bool(cell.attrs & 16), bool(cell.attrs & 32))

    def cells(self):
        """Rows of (character, Look) cells; "" on the right half of a wide
        character."""
        return [[(self.char(r, c), self.look(r, c)) for c in range(self.cols)] for r in range(self.rows)]

    def cursor(self):
        """(column, row) of the terminal's cursor, 0-based."""
        lib = self._lib
        lib.vterm_obtain_state.restype = ctypes.c_void_p
        lib.vterm_obtain_state.argtypes = [ctypes.c_void_p]
        lib.vterm_state_get_cursorpos.argtypes = [ctypes.c_void_p, ctypes.POINTER(_VTermPos)]
        pos = _VTermPos()
        lib.vterm_state_get_cursorpos(lib.vterm_obtain_state(self._vt), ctypes.byref(pos))
        return pos.col, pos.row
