"""Launching the real qscan: what the end-to-end tests (tests/e2e/harness.py) and the benchmarks
(bench/benchlib.py) share. Where the program is, the environment a run starts from, the caller's
line (a socketpair handed down as a descriptor, or a loopback listener the door connects to),
the sysop's terminal (a pty of 80x25 that becomes the door's controlling terminal) and reading
from it. Also gives tools/make_board.py, the board file formats, as make_board.

Standard library only.
"""

import errno
import fcntl
import os
import socket
import struct
import sys
import termios

SRC = os.environ.get("QSCAN_SRC") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
SAMPLE_BOARD = os.path.join(SRC, "examples", "board")

sys.path.insert(0, os.path.join(SRC, "tools"))
import make_board  # noqa: E402,F401  (tools/make_board.py: the board file formats)

COLS, ROWS = 80, 25
PROMPT = "Which user's information would you like to view?"


def qscan_binary(build_dir):
    """$QSCAN_BIN, or qscan in build_dir (a directory below the repository)."""
    return os.environ.get("QSCAN_BIN") or os.path.join(SRC, build_dir, "qscan")


def door_environment():
    """This process's environment without the line and drive settings of a board (FOSSIL_COMn,
    DOSDRIVE_x, TELEGARD), with TERM=xterm and LC_ALL=C.UTF-8."""
    environ = {k: v for k, v in os.environ.items()
               if not k.startswith(("FOSSIL_COM", "DOSDRIVE_")) and k != "TELEGARD"}
    environ.update(TERM="xterm", LC_ALL="C.UTF-8")
    return environ


def socket_line(telnet=False):
    """A caller's line on a socketpair: (our end, the door's end, the FOSSIL_COMn value). The
    door's end goes to it in pass_fds and is closed here once the door runs."""
    ours, theirs = socket.socketpair()
    return ours, theirs, ("telnet:" if telnet else "") + f"fd:{theirs.fileno()}"


def tcp_socket_line(telnet=False):
    """A caller's line on a loopback TCP connection, the board's end handed down as a
    descriptor: (our end, the door's end, the FOSSIL_COMn value)."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        ours = socket.create_connection(listener.getsockname())
        theirs, _ = listener.accept()
    return ours, theirs, ("telnet:" if telnet else "") + f"fd:{theirs.fileno()}"


def tcp_line(telnet=False):
    """A loopback listener that the door connects to: (the listener, the FOSSIL_COMn value)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    where = "tcp:127.0.0.1:%d" % listener.getsockname()[1]
    return listener, ("telnet:" if telnet else "") + where


def open_terminal():
    """A pty of COLSxROWS for the sysop's screen: (master, slave)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    return master, slave


def controlling_tty():
    """For preexec_fn (with start_new_session): standard input becomes the controlling
    terminal of the door."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def read_pty(fd):
    """What a pty master has; nothing once the slave side is gone (EIO)."""
    try:
        return os.read(fd, 65536)
    except OSError as e:
        if e.errno != errno.EIO:
            raise
        return b""
