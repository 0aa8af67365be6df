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
