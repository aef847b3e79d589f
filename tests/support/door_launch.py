"""Launching the real qscan: what the end-to-end tests (tests/e2e/harness.py) and the benchmarks
(bench/benchlib.py) share. Where the program is, the environment a run starts from, the caller's
line (a socketpair handed down as a descriptor, a loopback listener the door connects to, a pty,
the door's standard input and output), the sysop's terminal (a pty of 80x25 that becomes the
door's controlling terminal), and Door: one run of the door, read until a condition holds or a
deadline passes, described when it does not, and cleaned up after. Also gives
tools/make_board.py, the board file formats, as make_board.

Standard library only, but for pyte (tests/support/screens.py), which a Door with screens
imports when it starts.
"""

import errno
import fcntl
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

SRC = os.environ.get("QSCAN_SRC") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
SAMPLE_BOARD = os.path.join(SRC, "examples", "board")

sys.path.insert(0, os.path.join(SRC, "tools"))
import make_board  # noqa: E402,F401  (tools/make_board.py: the board file formats)

COLS, ROWS = 80, 25
IAC = 255
PROMPT = "Which user's information would you like to view?"


def qscan_binary(build_dir):
    """$QSCAN_BIN, or qscan in build_dir (a directory below the repository), as an absolute
    path: the doors start in directories of their own (QSCAN_BIN=build-test/qscan names the
    program below the directory the tests were started from)."""
    return os.path.abspath(os.environ.get("QSCAN_BIN") or os.path.join(SRC, build_dir, "qscan"))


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
    """What a pty master has; nothing once the slave side is gone (EIO) or when nothing is
    there after all."""
    try:
        return os.read(fd, 65536)
    except BlockingIOError:
        return b""
    except OSError as e:
        if e.errno != errno.EIO:
            raise
        return b""


# The character set probe at the start of an ANSI or AVATAR call, and what takes its character
# off the caller's screen again (as many backspaces, spaces and backspaces as it took columns).
PROBE = b"\x1b[6n\xc3\xa9\x1b[6n"
PROBE_ERASE = re.compile(rb"(\x08+)( +)(\x08+)")

_STDIO_LINES = ("stdio", "telnet-stdio", "unnamed-stdio", "telnet-unnamed-stdio")


class DoorExited(AssertionError):
    pass


class Door:
    """One run of qscan (program) with args in cwd.

    line: None (a local call: no FOSSIL_COMn), "fd", "telnet" (telnet:fd:N), "tcp-fd" or
    "telnet-tcp-fd" (a loopback TCP connection handed down as fd:N; board_sock is the board's
    own descriptor of it; prepare(board_sock) is called before the door starts), "tcp",
    "telnet-tcp", "pty" (a pty device that the door opens by its path), "stdio" or
    "telnet-stdio" (the caller on the door's standard input and output; standard error then
    goes to a pipe, whatever local says), "unnamed-fd" or "telnet-unnamed-fd" (a socket handed
    down as a descriptor that no FOSSIL_COM names: prepare(fd) is called with its number before
    the door starts, to write a drop file that names it), "unnamed-stdio" or
    "telnet-unnamed-stdio" (the caller on standard input and output with no FOSSIL_COM set),
    "pty-stdio" (a pty of the caller's as standard input and output, FOSSIL_COMn=stdio),
    "unnamed-pty-stdio" (the same with no FOSSIL_COM set); port: the n of FOSSIL_COMn.
    local: "pty" (the sysop's terminal), "pipe" (standard output and error to pipes, no
    terminal) or "null" (standard input, output and error on /dev/null). size: the sysop's
    terminal (columns, rows), also given as COLUMNS and LINES; None: COLSxROWS, and no COLUMNS
    or LINES. env: settings put over door_environment(). wrap: a command that runs qscan
    (setpriv, strace). exec_stamp: the child notes the monotonic clock just before exec
    (exec_ns; spawn_ns is taken before the fork). nodelay: TCP_NODELAY on the connection
    that the door makes to our listener. timeout: the default deadline of every wait.

    wire is everything the line carried, local_raw everything the sysop's terminal got. With
    screens (pyte), both sides are also drawn on Screens: local, and caller (caller_terminal
    "cp437", a terminal that does not answer cursor position requests, or "utf-8", one that
    answers them as today's terminals do; avatar: AVATAR colours turned into ANSI for it;
    telnet commands taken out, when the line is a telnet one); caller_raw is then what the line
    carried with the character set probe and its erasing taken out (they are kept in
    probe_raw).
    """

    def __init__(self, program, args, cwd, line=None, local="pty", env=None, port=1,
                 prepare=None, caller_terminal="cp437", avatar=False, size=None, wrap=None,
                 screens=True, exec_stamp=False, nodelay=False, timeout=20,
                 watch_prefix="qsw-"):
        self.args = [str(a) for a in args]
        self.cwd = str(cwd)
        self.line = line
        self.local_mode = local
        self.timeout = timeout
        self.nodelay = nodelay
        self.local_raw = bytearray()
        self.stdout = bytearray()
        self.stderr = bytearray()
        self.size = size or (COLS, ROWS)
        self.wire = bytearray()
        self.caller_raw = bytearray()
        self.probe_raw = b""
        self._probe_pending = True
        self.screens = screens
        self.telnet = self.avatar = None
        if screens:
            import screens as scr  # pyte
            self.local = scr.Screen("utf-8", cols=self.size[0], rows=self.size[1])
            answer = self._answer if caller_terminal == "utf-8" else None
            self.caller = scr.Screen(caller_terminal, answer)
            self.telnet = scr.TelnetFilter() if line and line.startswith("telnet") else None
            self.avatar = scr.AvatarToAnsi() if avatar else None
        self.sock = None
        self.board_sock = None
        self.listener = None
        self.line_master = self.line_slave = None
        self.returncode = None
        self.master = self.slave = None
        self.exec_ns = None
        self._pipes = {}

        environ = door_environment()
        if size:
            environ.update(COLUMNS=str(size[0]), LINES=str(size[1]))
        pass_fds = []
        child_sock = self._open_line(line, port, prepare, environ, pass_fds)
        # Each run's node sockets in a directory of its own (see qscan --watch).
        self.watch_dir = tempfile.mkdtemp(prefix=watch_prefix)
        environ["QSCAN_WATCH_DIR"] = self.watch_dir
        environ.update(env or {})
        cmd = list(wrap or []) + [program] + self.args

        null = None
        local = self.local_mode
        if local == "pty":
            self.master, self.slave = open_terminal()
            self.resize(*self.size)
            self.termios_before = termios.tcgetattr(self.slave)
            stdio = dict(stdin=self.slave, stdout=self.slave, stderr=self.slave)
        elif local == "stdio":
            stdio = dict(stdin=child_sock, stdout=child_sock, stderr=subprocess.PIPE)
        elif local == "pty-stdio":
            stdio = dict(stdin=self.line_slave, stdout=self.line_slave, stderr=subprocess.PIPE)
        elif local == "null":
            null = os.open(os.devnull, os.O_RDWR)
            stdio = dict(stdin=null, stdout=null, stderr=null)
        else:
            stdio = dict(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
        stamp_r = stamp_w = None
        if exec_stamp:  # the child writes to it before exec; exec closes it (close-on-exec)
            stamp_r, stamp_w = os.pipe()
        preexec = None
        if local == "pty" or exec_stamp:
            def preexec():
                if local == "pty":
                    controlling_tty()
                if stamp_w is not None:
                    os.write(stamp_w, b"%d" % time.monotonic_ns())

        self.spawn_ns = time.monotonic_ns()
        self.proc = subprocess.Popen(cmd, cwd=self.cwd, env=environ, pass_fds=pass_fds,
                                     start_new_session=True, preexec_fn=preexec, **stdio)
        if child_sock is not None:
            child_sock.close()
        if null is not None:
            os.close(null)
        if stamp_r is not None:
            os.close(stamp_w)
            with os.fdopen(stamp_r, "rb") as f:
                self.exec_ns = int(f.read())
        for name, pipe in (("stdout", self.proc.stdout), ("stderr", self.proc.stderr)):
            if pipe is not None:
                os.set_blocking(pipe.fileno(), False)
                self._pipes[pipe.fileno()] = name

    def _open_line(self, line, port, prepare, environ, pass_fds):
        """Sets up the caller's side of the line; returns the door's end of a socket, if any,
        which is closed here once the door runs."""
        child_sock = None
        com = f"FOSSIL_COM{port}"
        if line in ("fd", "telnet"):
            self.sock, child_sock, environ[com] = socket_line(telnet=line == "telnet")
            pass_fds.append(child_sock.fileno())
        elif line in ("tcp-fd", "telnet-tcp-fd"):
            self.sock, child_sock, environ[com] = tcp_socket_line(telnet=line == "telnet-tcp-fd")
            pass_fds.append(child_sock.fileno())
            self.board_sock = child_sock.dup()  # the board's own descriptor of that socket
            if prepare:
                prepare(self.board_sock)
        elif line in ("unnamed-fd", "telnet-unnamed-fd"):
            self.sock, child_sock, _ = socket_line()
            pass_fds.append(child_sock.fileno())
            prepare(child_sock.fileno())
        elif line in _STDIO_LINES:
            self.sock, child_sock, _ = socket_line()
            if "unnamed" not in line:  # else only the drop file names the line
                environ[com] = ("telnet:" if line == "telnet-stdio" else "") + "stdio"
            self.local_mode = "stdio"
        elif line in ("pty-stdio", "unnamed-pty-stdio"):
            # A board that runs the door on a pty of the caller's (its standard input and
            # output), named by FOSSIL_COMn=stdio (unnamed: the test names it another way).
            self.line_master, self.line_slave = os.openpty()
            if line == "pty-stdio":
                environ[com] = "stdio"
            self.local_mode = "pty-stdio"
        elif line in ("tcp", "telnet-tcp"):
            self.listener, environ[com] = tcp_line(telnet=line == "telnet-tcp")
        elif line == "pty":
            self.line_master, self.line_slave = os.openpty()
            self.line_termios_before = termios.tcgetattr(self.line_slave)
            environ[com] = os.ttyname(self.line_slave)
        elif line is not None:
            raise ValueError(line)
        return child_sock

    @property
    def pid(self):
        return self.proc.pid

    # -- reading ------------------------------------------------------------------------------

    def fds(self):
        """The descriptors to read from (see ready)."""
        fds = list(self._pipes)
        if self.master is not None:
            fds.append(self.master)
        if self.sock is not None:
            fds.append(self.sock.fileno())
        if self.listener is not None:
            fds.append(self.listener.fileno())
        if self.line_master is not None:
            fds.append(self.line_master)
        return fds

    def ready(self, fd):
        """Reads what is waiting on fd, one of fds()."""
        if fd == self.master:
            data = read_pty(fd)
            self.local_raw += data
            if self.screens:
                self.local.feed(data)
        elif self.sock is not None and fd == self.sock.fileno():
            try:
                data = self.sock.recv(65536)
            except ConnectionError:
                data = b""
            if not data:
                self.sock.close()
                self.sock = None
                return
            self._caller_data(data)
        elif fd == self.line_master:
            self._caller_data(read_pty(fd))
        elif self.listener is not None and fd == self.listener.fileno():
            self.sock, _ = self.listener.accept()
            if self.nodelay:
                self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.listener.close()
            self.listener = None
        elif fd in self._pipes:
            data = os.read(fd, 65536)
            if not data:
                del self._pipes[fd]
                return
            getattr(self, self._pipes[fd]).extend(data)

    def pump(self, timeout=0.05):
        """Reads whatever the door has written, waiting at most timeout seconds for it."""
        fds = self.fds()
        if not fds:
            return False
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            self.ready(fd)
        return bool(ready)

    def _answer(self, data):
        if self.telnet and IAC in data:
            data = data.replace(bytes([IAC]), bytes([IAC, IAC]))
        self.key_caller(data)

    def _caller_data(self, data):
        self.wire += data
        if not self.screens:
            return
        if self._probe_pending:
            self._take_probe_out()
        else:
            self.caller_raw += data
        if self.telnet:
            data = self.telnet.feed(data)
        if self.avatar:
            data = self.avatar.feed(data)
        self.caller.feed(data)

    def _take_probe_out(self):
        wire = bytes(self.wire)
        at = wire.find(PROBE)
        if at < 0:
            self._probe_pending = len(wire) < 64  # the probe is the first thing, or none
            self.caller_raw = bytearray(wire)
            return
        m = PROBE_ERASE.match(wire, at + len(PROBE))
        if m and len(m.group(1)) == len(m.group(2)) == len(m.group(3)):
            self.probe_raw = wire[at:m.end()]
            self.caller_raw = bytearray(wire[:at] + wire[m.end():])
            self._probe_pending = False
        else:
            self.caller_raw = bytearray(wire[:at])

    def resize(self, cols, rows):
        """Sets the size of the sysop's terminal (SIGWINCH goes to the door)."""
        self.size = (cols, rows)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        if self.screens:
            self.local.screen.resize(rows, cols)

    def termios_now(self):
        """The settings of the sysop's terminal now (termios_before: as the door got it)."""
        return termios.tcgetattr(self.slave)

    def line_termios_now(self):
        """The settings of the caller's pty now (line "pty": line_termios_before)."""
        return termios.tcgetattr(self.line_slave)

    def drain(self):
        """After the door ended: everything it wrote."""
        while self.pump(0.05):
            pass

    # -- waiting ------------------------------------------------------------------------------

    def wait(self, predicate, timeout=None, what="condition"):
        """Reads until predicate() holds; raises DoorExited when the door ends before, and
        AssertionError when timeout seconds (by default self.timeout) pass first."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            if predicate():
                return
            if self.proc.poll() is not None:
                self.drain()
                if predicate():
                    return
                raise DoorExited(f"qscan ended (exit {self.proc.returncode}) before {what}\n"
                                 + self.describe())
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"timed out waiting for {what}\n" + self.describe())
            self.pump(min(remaining, 0.1))

    def wait_local(self, text, timeout=None):
        self.wait(lambda: text in self.local, timeout, f"{text!r} on the local screen")
        return self.local.find(text)

    def wait_caller(self, text, timeout=None):
        self.wait(lambda: text in self.caller, timeout, f"{text!r} on the caller's screen")
        return self.caller.find(text)

    def wait_caller_raw(self, data, timeout=None):
        self.wait(lambda: data in self.caller_raw, timeout, f"{data!r} on the line")

    def wait_prompt(self, side="local", count=1, timeout=None):
        """Waits for the question with the cursor behind its colon. On the caller's side count
        says how many questions the line must have carried by then."""
        if side == "local":
            def ready():
                # The frame that drew the question must be complete (it hides the cursor while
                # it draws and shows it again at its end): a read in the middle of one mixes old
                # rows with new ones.
                raw = self.local_raw
                if raw.rfind(b"\x1b[?25l") > raw.rfind(b"\x1b[?25h"):
                    return False
                x, y = self.local.cursor
                return (y > 1 and self.local.row(y - 1).rstrip() == PROMPT
                        and self.local.row(y)[:x - 1].rstrip() == ":")
        else:
            def ready():
                raw = self.caller_raw
                pos = -1
                for _ in range(count):
                    pos = raw.find(PROMPT.encode(), pos + 1)
                    if pos < 0:
                        return False
                return b":" in raw[pos + len(PROMPT):]
        self.wait(ready, timeout, f"the question on the {side} side")

    def ensure_connected(self, timeout=None):
        if self.listener is not None:
            self.wait(lambda: self.sock is not None, timeout, "the door to connect")

    def describe(self):
        """What each side shows (with screens) or its last bytes, for a failure's message."""
        parts = []
        if not self.screens:
            parts.append(f"-- line (last 300 bytes) --\n{bytes(self.wire[-300:])!r}")
            parts.append(f"-- local (last 300 bytes) --\n{bytes(self.local_raw[-300:])!r}")
        else:
            if self.master is not None:
                parts.append("-- local screen --\n" + self.local.text())
            if self.line:
                parts.append("-- caller's screen --\n" + self.caller.text())
                parts.append("-- line (last 400 bytes) --\n"
                             + repr(bytes(self.caller_raw[-400:])))
        if self.local_mode in ("pipe", "stdio"):
            parts.append("-- stdout --\n" + self.stdout.decode("utf-8", "replace"))
            parts.append("-- stderr --\n" + self.stderr.decode("utf-8", "replace"))
        return "\n".join(parts)

    # -- keys ---------------------------------------------------------------------------------

    def key_local(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        os.write(self.master, data)

    def key_caller(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        if self.line_master is not None:
            os.write(self.line_master, data)
            return
        self.ensure_connected()
        self.sock.sendall(data)

    def hang_up(self):
        """The caller hangs up: the line is closed from the caller's side."""
        if self.line_master is not None:
            os.close(self.line_master)
            self.line_master = None
            return
        self.ensure_connected()
        self.sock.close()
        self.sock = None

    # -- the end ------------------------------------------------------------------------------

    def exit_code(self, timeout=None):
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                self.kill()
                raise AssertionError("qscan did not end\n" + self.describe())
            self.pump(0.05)
        self.drain()
        self.returncode = self.proc.returncode
        return self.returncode

    def kill(self):
        """Ends the door at once if it still runs."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def close(self):
        self.kill()
        for fd in (self.master, self.slave, self.line_master, self.line_slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = self.line_master = self.line_slave = None
        for s in (self.sock, self.board_sock, self.listener):
            if s is not None:
                s.close()
        self.sock = self.board_sock = self.listener = None
        for pipe in (self.proc.stdout, self.proc.stderr):
            if pipe is not None:
                pipe.close()
        shutil.rmtree(self.watch_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
