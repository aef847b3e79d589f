"""Helpers for the fault tests: timing the end of a run, a caller who stops reading, locks held
by another process, signals to the door process (also under strace), and checks of what the
caller's echo and the sysop's terminal carried."""

import codecs
import contextlib
import fcntl
import os
import re
import socket
import struct
import subprocess
import sys
import termios
import time

from harness import DEFAULT_TIMEOUT, PROMPT, TelnetFilter, strip_sgr

# Time allowed from a hang-up or a signal to the end of the process.
END_WITHIN = 2.0


# ---------------------------------------------------------------------------------------------
# The end of a run


def seconds_to_exit(door, timeout=DEFAULT_TIMEOUT):
    """Pumps the door until it ends; returns the seconds that took from the call."""
    started = time.monotonic()
    deadline = started + timeout
    while door.proc.poll() is None:
        if time.monotonic() > deadline:
            door.kill()
            raise AssertionError("qscan did not end\n" + door.describe())
        door.pump(0.02)
    ended = time.monotonic()
    door.drain()
    door.returncode = door.proc.returncode
    return ended - started


def door_pid(door, timeout=DEFAULT_TIMEOUT):
    """The pid of qscan itself: under strace it is strace's child."""
    if os.path.basename(door.proc.args[0]) != "strace":
        return door.proc.pid
    deadline = time.monotonic() + timeout
    path = f"/proc/{door.proc.pid}/task/{door.proc.pid}/children"
    while time.monotonic() < deadline:
        with open(path) as f:
            kids = f.read().split()
        if kids:
            return int(kids[0])
        door.pump(0.02)
    raise AssertionError("no qscan below strace")


def send_signal(door, sig):
    os.kill(door_pid(door), sig)


# ---------------------------------------------------------------------------------------------
# The caller's socket


def unread(sock):
    """Bytes that have reached the socket and wait to be read."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.FIONREAD, b"\0" * 4))[0]


def unsent(sock):
    """Bytes the socket sent that the peer has not read yet."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]


@contextlib.contextmanager
def small_socket_buffers(size=4096):
    """Socket pairs made inside the block (the caller's line of a Door) get small buffers both
    ways, so that a caller who stops reading soon leaves the door blocked in its send."""
    real = socket.socketpair

    def pair(*args, **kwargs):
        ends = real(*args, **kwargs)
        for s in ends:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, size)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, size)
        return ends

    socket.socketpair = pair
    try:
        yield
    finally:
        socket.socketpair = real


def stop_reading(door):
    """From now on the door's pumping leaves the caller's socket alone (the sysop's terminal is
    still read). Returns the socket; door.hang_up() no longer reaches it."""
    sock = door.sock
    door.sock = None
    return sock


def wait_stalled(door, sock, settle=0.5, timeout=DEFAULT_TIMEOUT):
    """Waits until what waits unread on the caller's socket has not grown for settle seconds:
    the door, with more to send, is blocked in its send."""
    deadline = time.monotonic() + timeout
    last, since = -1, time.monotonic()
    while True:
        now = time.monotonic()
        level = unread(sock)
        if level != last:
            last, since = level, now
        elif level > 0 and now - since >= settle:
            return level
        if door.proc.poll() is not None:
            raise AssertionError(f"qscan ended (exit {door.proc.returncode}) while the caller "
                                 "stalled\n" + door.describe())
        if now > deadline:
            raise AssertionError("the door never blocked on the stalled caller\n"
                                 + door.describe())
        door.pump(0.05)


def feed_caller(door, data, chunk=1024):
    """Sends data to the caller's line piece by piece, reading the door's output in between,
    so that neither side blocks on the other."""
    door.ensure_connected()
    view = memoryview(bytes(data))
    while view:
        try:
            n = door.sock.send(view[:chunk], socket.MSG_DONTWAIT)
            view = view[n:]
        except BlockingIOError:
            pass
        door.pump(0.01)


# ---------------------------------------------------------------------------------------------
# Locks held by another process

_LOCKER = r"""
import fcntl, os, sys
path, kind, start, length = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
f = open(path, "r+b")
fcntl.lockf(f, fcntl.LOCK_EX if kind == "write" else fcntl.LOCK_SH, length, start)
sys.stdout.write("held\n")
sys.stdout.flush()
sys.stdin.read()
"""


class LockHolder:
    """Another process (another node of the board) that holds a POSIX record lock on a file:
    kind "write" or "read", over length bytes from start (0: to the end of the file)."""

    def __init__(self, path, kind="write", start=0, length=0):
        self.proc = subprocess.Popen([sys.executable, "-c", _LOCKER, str(path), kind,
                                      str(start), str(length)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline()
        if line != b"held\n":
            self.release()
            raise AssertionError(f"the lock on {path} was not taken")

    def release(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=DEFAULT_TIMEOUT)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()


# ---------------------------------------------------------------------------------------------
# What the caller's echo and the sysop's terminal carried

def caller_text(door):
    """The caller's stream without telnet commands and ANSI colours."""
    data = bytes(door.caller_raw)
    if door.telnet is not None:
        data = TelnetFilter().feed(data)
    return strip_sgr(data)


CP437_LETTERS = set(range(0x80, 0x9B)) | set(range(0xA0, 0xA6)) | {0xE1}


def echo_widths(stream):
    """For each answer in the caller's stream (from the colon behind the question to the end of
    its line), the widest the echoed text grew, counting a backspace as one column back. An
    echo byte other than a printable character, a letter of code page 437 or a backspace is an
    error."""
    start = (PROMPT + "\r\n:").encode()
    widths = []
    pos = stream.find(start)
    while pos >= 0:
        at = pos + len(start)
        end = stream.find(b"\r\n", at)
        echo = stream[at:] if end < 0 else stream[at:end]
        col = widest = 0
        for b in echo:
            if b == 8:
                col = max(col - 1, 0)
            elif 0x20 <= b < 0x7F or b in CP437_LETTERS:
                col += 1
                widest = max(widest, col)
            else:
                raise AssertionError(f"byte {b:#04x} in the echo {echo!r}")
        widths.append(widest)
        pos = stream.find(start, at)
    return widths


def wait_local_drawn(door):
    """Waits for the question on the sysop's screen and for the frame that shows it to be
    complete: a frame hides the cursor, draws its cells and shows the cursor again, and a
    screen read in the middle of one mixes old rows with new ones."""
    door.wait_prompt()
    door.wait(lambda: door.local_raw.rfind(b"\x1b[?25l") < door.local_raw.rfind(b"\x1b[?25h"),
              what="the end of the frame on the local screen")


def answer_rows(screen):
    """The texts behind the colon on the rows of a screen that follow the question."""
    return [screen.row(y)[1:].rstrip() for y in range(2, 26)
            if screen.row(y - 1).rstrip() == PROMPT and screen.row(y).startswith(":")]


# The drawing's own sequences on the sysop's terminal: cursor moves, colours, clearing, and
# showing or hiding the cursor.
_DRAWING = re.compile(rb"\x1b\[(?:\d+(?:;\d+)*)?[HJm]|\x1b\[\?25[hl]")


def stray_controls(local_raw):
    """Control bytes and escape sequences on the sysop's terminal other than the drawing's own
    and line ends, with a little context each; also a failure to decode as UTF-8. A sequence or
    character cut off at the end (the rest not read yet) does not count."""
    data = bytes(local_raw)
    try:
        codecs.getincrementaldecoder("utf-8")().decode(data, final=False)
    except UnicodeDecodeError as e:
        return [f"not UTF-8 at {e.start}: {data[max(e.start - 20, 0):e.start + 20]!r}"]
    rest = _DRAWING.sub(b"", data)
    rest = re.sub(rb"\x1b(\[[0-9;?]*)?$", b"", rest)
    bad = []
    for m in re.finditer(rb"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]", rest):
        bad.append(rest[max(m.start() - 20, 0):m.end() + 20])
    return bad
