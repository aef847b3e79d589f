"""Runs the real qscan for end-to-end tests.

The sysop's terminal is a pty (80x25, TERM=xterm) read through a pyte screen; the caller is the
other end of a socketpair handed to the door as an inherited descriptor (FOSSIL_COM1=fd:N or
telnet:fd:N), or a loopback TCP listener that the door connects to (tcp:127.0.0.1:PORT). What
the caller receives is kept raw and is also fed to a second pyte screen (code page 437, AVATAR
colour commands turned into ANSI for the screen only, telnet commands taken out).

Every wait polls the pty and the socket until a condition holds or a deadline passes; there are
no fixed sleeps. Time limits run under libfaketime, which speeds up the door's clocks and its
waits alike.
"""

import fcntl
import hashlib
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import door_launch as launch  # noqa: E402  (tests/support: what the benchmarks use as well)
from door_launch import COLS, PROMPT, ROWS, SAMPLE_BOARD, SRC, make_board  # noqa: E402,F401

# The program under test: $QSCAN_BIN (ctest sets it), else the test command's build.
QSCAN = launch.qscan_binary("build-test")
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

DEFAULT_TIMEOUT = float(os.environ.get("QSCAN_E2E_TIMEOUT", "20"))

# Texts of the door (and PROMPT, the question).
TITLE = "Quillscan v1.0"
COPYRIGHT = "Copyright (c) 2026 The Quillscan Developers"
RELEASE = "A Lanternfish Software release, free for every board"
IDLE_TIMEOUT = "* Keyboard inactivity timeout!"
TIME_LOW = "* You have less then 1 minute left online!"
TIME_UP = "* Daily time limit has been exceeded!"
LOST_CARRIER = "* Lost Carrier!"
BOARD_NAME = "Lanternfish Harbour"

IAC = 255

# The character set probe at the start of an ANSI or AVATAR call, and what takes its character
# off the caller's screen again (as many backspaces, spaces and backspaces as it took columns).
PROBE = b"\x1b[6n\xc3\xa9\x1b[6n"
PROBE_ERASE = re.compile(rb"(\x08+)( +)(\x08+)")


# ---------------------------------------------------------------------------------------------
# Boards


class Board:
    """A board directory of its own for one test: a copy of the sample board."""

    def __init__(self, root):
        self.root = os.path.join(str(root), "board")
        shutil.copytree(SAMPLE_BOARD, self.root)
        self.data = os.path.join(self.root, "DATA")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def set_data_path(self, dos_path):
        with open(self.path("Config.Tg"), "wb") as f:
            f.write(make_board.config_bytes(dos_path))

    def write_dorinfo(self, node="1", port=1, baud=38400, graphics=1, security=100, minutes=60,
                      caller="Jane Doe", board=BOARD_NAME, city="Springfield", where=None):
        """Writes the drop file of a call to TempN (node) or to the path given in where."""
        data = make_board.dorinfo_bytes(board, "Ada Quill", port, baud, caller, city, graphics,
                                        security, minutes)
        target = where or self.path(f"Temp{node}", "DORINFO1.DEF")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        return target

    def write_users(self, users, index=None):
        """Replaces the user files: users is a list of dicts as in the list format (records in
        that order); index a list of (name, record number), by default one entry per user."""
        with open(os.path.join(self.data, "Users.Dat"), "wb") as f:
            for user in users:
                f.write(make_board.record_bytes(user))
        if index is None:
            index = [(u["name"], n) for n, u in enumerate(users)]
        with open(os.path.join(self.data, "Users.Idx"), "wb") as f:
            for name, number in index:
                f.write(make_board.index_entry(name.encode("cp437"), number))

    def files(self):
        out = []
        for dirpath, _, names in os.walk(self.root):
            out.extend(os.path.join(dirpath, n) for n in names)
        return sorted(out)

    def digests(self):
        result = {}
        for name in self.files():
            with open(name, "rb") as f:
                result[os.path.relpath(name, self.root)] = hashlib.sha256(f.read()).hexdigest()
        return result

    def upper_case_names(self):
        """Renames every file and directory below the board to upper case (bottom up)."""
        for dirpath, dirs, names in os.walk(self.root, topdown=False):
            for n in names + dirs:
                if n.upper() != n:
                    os.rename(os.path.join(dirpath, n), os.path.join(dirpath, n.upper()))


# ---------------------------------------------------------------------------------------------
# Screens


class _AnsweringScreen(pyte.Screen):
    """A terminal that answers cursor position requests (through answer(text))."""

    def __init__(self, cols, rows, answer):
        super().__init__(cols, rows)
        self.answer = answer

    def write_process_input(self, data):
        self.answer(data.encode())


class Screen:
    """A pyte screen with row and cell access counted from 1, as the door counts. With answer
    it is a terminal that answers cursor position requests through answer(bytes)."""

    def __init__(self, codec, answer=None, cols=COLS, rows=ROWS):
        self.screen = (_AnsweringScreen(cols, rows, answer) if answer
                       else pyte.Screen(cols, rows))
        if codec == "utf-8":
            self.stream = pyte.ByteStream(self.screen)
            self._feed = self.stream.feed
        else:
            self.stream = pyte.Stream(self.screen)
            self._feed = lambda data: self.stream.feed(data.decode(codec))

    def feed(self, data):
        if data:
            self._feed(bytes(data))

    def row(self, y):
        return self.screen.display[y - 1]

    def cell(self, x, y):
        return self.screen.buffer[y - 1][x - 1]

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def find(self, text):
        """(column, row) of the first place that shows text, or None."""
        for y, line in enumerate(self.screen.display, 1):
            x = line.find(text)
            if x >= 0:
                return x + 1, y
        return None

    def __contains__(self, text):
        return self.find(text) is not None

    @property
    def cursor(self):
        return self.screen.cursor.x + 1, self.screen.cursor.y + 1


class TelnetFilter:
    """Takes telnet commands out of a byte stream and notes the options negotiated."""

    def __init__(self):
        self.state = 0
        self.commands = []
        self._sub = bytearray()

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == 0:
                if b == IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                if b == IAC:
                    out.append(IAC)
                    self.state = 0
                elif b in (251, 252, 253, 254):
                    self._cmd = b
                    self.state = 2
                elif b == 250:
                    self._sub.clear()
                    self.state = 3
                else:
                    self.commands.append((b,))
                    self.state = 0
            elif self.state == 2:
                self.commands.append((self._cmd, b))
                self.state = 0
            elif self.state == 3:
                if b == IAC:
                    self.state = 4
                else:
                    self._sub.append(b)
            elif self.state == 4:
                if b == 240:
                    self.commands.append((250, bytes(self._sub)))
                    self.state = 0
                else:
                    self._sub.append(b)
                    self.state = 3
        return bytes(out)


class AvatarToAnsi:
    """For the caller's screen only: turns AVATAR ^V^A attr and ^V^B into ANSI colours."""

    PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]

    def __init__(self):
        self.pending = b""

    def feed(self, data):
        data = self.pending + bytes(data)
        self.pending = b""
        out = bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            if b != 22:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            if data[i + 1] == 1:
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                a = data[i + 2]
                fg, bg = a & 15, (a >> 4) & 7
                bold = "1;" if fg >= 8 else ""
                out += f"\x1b[0;{bold}{30 + self.PC_TO_ANSI[fg & 7]};" \
                       f"{40 + self.PC_TO_ANSI[bg]}m".encode()
                i += 3
            elif data[i + 1] == 2:
                out += b"\x1b[5m"
                i += 2
            else:
                out.append(b)
                i += 1
        return bytes(out)


# ---------------------------------------------------------------------------------------------
# The door


class DoorExited(AssertionError):
    pass


class Door:
    """One run of qscan.

    line: None (a local call: no FOSSIL_COM1), "fd", "telnet" (telnet:fd:N), "tcp-fd" or
    "telnet-tcp-fd" (a loopback TCP connection handed down as fd:N; board_sock is the board's
    own descriptor of it; prepare(board_sock) is called before the door starts), "tcp",
    "telnet-tcp", "pty" (a pty device that the door opens by its path), "stdio" or
    "telnet-stdio" (the caller on the door's standard input and output; standard error then
    goes to a pipe, whatever local says), "unnamed-fd" or "telnet-unnamed-fd" (a socket handed
    down as a descriptor that no FOSSIL_COM names: prepare(fd) is called with its number before
    the door starts, to write a drop file that names it), "unnamed-stdio" or
    "telnet-unnamed-stdio" (the caller on standard input and output with no FOSSIL_COM set),
    "pty-stdio" (a pty of the caller's as standard input and output, FOSSIL_COMn=stdio),
    "unnamed-pty-stdio" (the same with no FOSSIL_COM set);
    local: "pty" (the sysop's terminal)
    or "pipe" (standard output and error to pipes, no terminal). faketime: a speed-up factor
    for libfaketime, or None. strace: a file that gets the trace of the door's file opens.
    caller_terminal: "cp437" (a terminal that does not answer cursor position requests) or
    "utf-8" (one that answers them, as today's terminals do). size: the sysop's terminal
    (columns, rows). wrap: a command that runs qscan (setpriv).

    caller_raw is what the line carried with the character set probe and its erasing taken
    out (they are kept in probe_raw); wire is everything as it came.
    """

    def __init__(self, args, cwd, line=None, local="pty", env=None, faketime=None,
                 strace=None, avatar=False, port=1, prepare=None, caller_terminal="cp437",
                 size=(COLS, ROWS), wrap=None):
        self.args = [str(a) for a in args]
        self.cwd = str(cwd)
        self.line = line
        self.local_mode = local
        self.local_raw = bytearray()
        self.stdout = bytearray()
        self.stderr = bytearray()
        self.size = size
        self.local = Screen("utf-8", cols=size[0], rows=size[1])
        answer = self._answer if caller_terminal == "utf-8" else None
        self.caller = Screen(caller_terminal, answer)
        self.caller_raw = bytearray()
        self.wire = bytearray()
        self.probe_raw = b""
        self._probe_pending = True
        self.telnet = TelnetFilter() if line and line.startswith("telnet") else None
        self.avatar = AvatarToAnsi() if avatar else None
        self.sock = None
        self.board_sock = None
        self.listener = None
        self.line_master = self.line_slave = None
        self.returncode = None
        self.master = self.slave = None
        self._pipes = {}

        environ = launch.door_environment()
        environ.update(COLUMNS=str(size[0]), LINES=str(size[1]))
        pass_fds = []
        child_sock = None
        com = f"FOSSIL_COM{port}"
        if line in ("fd", "telnet"):
            self.sock, child_sock, environ[com] = launch.socket_line(telnet=line == "telnet")
            pass_fds.append(child_sock.fileno())
        elif line in ("tcp-fd", "telnet-tcp-fd"):
            self.sock, child_sock, environ[com] = launch.tcp_socket_line(
                telnet=line == "telnet-tcp-fd")
            pass_fds.append(child_sock.fileno())
            self.board_sock = child_sock.dup()  # the board's own descriptor of that socket
            if prepare:
                prepare(self.board_sock)
        elif line in ("unnamed-fd", "telnet-unnamed-fd"):
            self.sock, child_sock, _ = launch.socket_line()
            pass_fds.append(child_sock.fileno())
            prepare(child_sock.fileno())
        elif line in ("stdio", "telnet-stdio", "unnamed-stdio", "telnet-unnamed-stdio"):
            self.sock, child_sock, _ = launch.socket_line()
            if "unnamed" not in line:  # else only the drop file names the line
                environ[com] = ("telnet:" if line == "telnet-stdio" else "") + "stdio"
            local = self.local_mode = "stdio"
        elif line in ("pty-stdio", "unnamed-pty-stdio"):
            # A board that runs the door on a pty of the caller's (its standard input and
            # output), named by FOSSIL_COMn=stdio (unnamed: the test names it another way).
            self.line_master, self.line_slave = os.openpty()
            if line == "pty-stdio":
                environ[com] = "stdio"
            local = self.local_mode = "pty-stdio"
        elif line in ("tcp", "telnet-tcp"):
            self.listener, environ[com] = launch.tcp_line(telnet=line == "telnet-tcp")
        elif line == "pty":
            self.line_master, self.line_slave = os.openpty()
            self.line_termios_before = termios.tcgetattr(self.line_slave)
            environ[com] = os.ttyname(self.line_slave)
        elif line is not None:
            raise ValueError(line)
        if faketime:
            environ["LD_PRELOAD"] = FAKETIME_LIB
            environ["FAKETIME"] = f"+0 x{faketime}"
            environ["FAKETIME_NO_CACHE"] = "1"
            asan = environ.get("ASAN_OPTIONS", "")
            environ["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
        # Each run's node sockets in a directory of its own (see qscan --watch).
        self.watch_dir = tempfile.mkdtemp(prefix="qsw-")
        environ["QSCAN_WATCH_DIR"] = self.watch_dir
        environ.update(env or {})

        cmd = list(wrap or []) + [QSCAN] + self.args
        if strace:
            cmd = ["strace", "-f", "-qq", "-e", "trace=open,openat,creat,truncate,rename,"
                   "renameat,renameat2,unlink,unlinkat,mkdir,mkdirat", "-o", str(strace)] + cmd

        if local == "pty":
            self.master, self.slave = launch.open_terminal()
            self.resize(*size)
            self.termios_before = termios.tcgetattr(self.slave)
            stdio = dict(stdin=self.slave, stdout=self.slave, stderr=self.slave)
            preexec = launch.controlling_tty
        elif local == "stdio":
            stdio = dict(stdin=child_sock, stdout=child_sock, stderr=subprocess.PIPE)
            preexec = None
        elif local == "pty-stdio":
            stdio = dict(stdin=self.line_slave, stdout=self.line_slave, stderr=subprocess.PIPE)
            preexec = None
        else:
            stdio = dict(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
            preexec = None
        self.proc = subprocess.Popen(cmd, cwd=self.cwd, env=environ, pass_fds=pass_fds,
                                     start_new_session=True, preexec_fn=preexec, **stdio)
        if child_sock is not None:
            child_sock.close()
        for name, pipe in (("stdout", self.proc.stdout), ("stderr", self.proc.stderr)):
            if pipe is not None:
                os.set_blocking(pipe.fileno(), False)
                self._pipes[pipe.fileno()] = name

    # -- pumping ------------------------------------------------------------------------------

    def _fds(self):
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

    def pump(self, timeout=0.05):
        """Reads whatever the door has written, waiting at most timeout seconds for it."""
        fds = self._fds()
        if not fds:
            return False
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            if fd == self.master:
                data = launch.read_pty(fd)
                self.local_raw += data
                self.local.feed(data)
            elif self.sock is not None and fd == self.sock.fileno():
                try:
                    data = self.sock.recv(65536)
                except (ConnectionResetError, BrokenPipeError):
                    data = b""
                if not data:
                    self.sock.close()
                    self.sock = None
                    continue
                self._caller_data(data)
            elif fd == self.line_master:
                self._caller_data(launch.read_pty(fd))
            elif self.listener is not None and fd == self.listener.fileno():
                self.sock, _ = self.listener.accept()
                self.listener.close()
                self.listener = None
            elif fd in self._pipes:
                data = os.read(fd, 65536)
                if not data:
                    del self._pipes[fd]
                    continue
                getattr(self, self._pipes[fd]).extend(data)
        return bool(ready)

    def _answer(self, data):
        if self.telnet and IAC in data:
            data = data.replace(bytes([IAC]), bytes([IAC, IAC]))
        self.key_caller(data)

    def _caller_data(self, data):
        self.wire += data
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
        self.local.screen.resize(rows, cols)

    def drain(self):
        """After the door ended: everything it wrote."""
        while self.pump(0.05):
            pass

    def wait(self, predicate, timeout=DEFAULT_TIMEOUT, what="condition"):
        deadline = time.monotonic() + timeout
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

    def wait_local(self, text, timeout=DEFAULT_TIMEOUT):
        self.wait(lambda: text in self.local, timeout, f"{text!r} on the local screen")
        return self.local.find(text)

    def wait_caller(self, text, timeout=DEFAULT_TIMEOUT):
        self.wait(lambda: text in self.caller, timeout, f"{text!r} on the caller's screen")
        return self.caller.find(text)

    def wait_caller_raw(self, data, timeout=DEFAULT_TIMEOUT):
        self.wait(lambda: data in self.caller_raw, timeout, f"{data!r} on the line")

    def wait_prompt(self, side="local", count=1, timeout=DEFAULT_TIMEOUT):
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

    def ensure_connected(self, timeout=DEFAULT_TIMEOUT):
        if self.listener is not None:
            self.wait(lambda: self.sock is not None, timeout, "the door to connect")

    def describe(self):
        parts = []
        if self.master is not None:
            parts.append("-- local screen --\n" + self.local.text())
        if self.line:
            parts.append("-- caller's screen --\n" + self.caller.text())
            parts.append("-- line (last 400 bytes) --\n" + repr(bytes(self.caller_raw[-400:])))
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

    def exit_code(self, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                self.kill()
                raise AssertionError("qscan did not end\n" + self.describe())
            self.pump(0.05)
        self.drain()
        self.returncode = self.proc.returncode
        return self.returncode

    def termios_now(self):
        return termios.tcgetattr(self.slave)

    def line_termios_now(self):
        return termios.tcgetattr(self.line_slave)

    def kill(self):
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
        for pipe in (self.proc.stdout, self.proc.stderr):
            if pipe is not None:
                pipe.close()
        shutil.rmtree(self.watch_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---------------------------------------------------------------------------------------------
# Helpers for checks


def sgr_runs(raw):
    """The ANSI colour sequences in raw bytes, in order, as the text after ESC."""
    return [m.group(0)[1:].decode() for m in re.finditer(rb"\x1b\[[0-9;]*m", raw)]


def strip_sgr(raw):
    return re.sub(rb"\x1b\[[0-9;]*m", b"", raw)


def opens_for_writing(strace_file, under, cwd):
    """Lines of an strace log that open, create or change a file below under (relative paths
    are taken from cwd, the door's current directory)."""
    bad = []
    under = os.path.realpath(under)
    with open(strace_file, errors="replace") as f:
        for line in f:
            m = re.search(r'(\w+)\((?:AT_FDCWD, |\d+, )?"([^"]*)"', line)
            if not m:
                continue
            call, path = m.groups()
            path = os.path.realpath(os.path.join(cwd, path))
            if path != under and not path.startswith(under + os.sep):
                continue
            if call in ("open", "openat"):
                if re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND", line):
                    bad.append(line.strip())
            elif "= -1" not in line:
                bad.append(line.strip())
    return bad


PYTE_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def pc_attr(cell):
    """The PC text attribute a pyte cell shows (bright foregrounds are drawn bold)."""
    if cell.fg not in PYTE_COLOURS or cell.bg not in PYTE_COLOURS:
        return None
    return (PYTE_COLOURS.index(cell.fg) + (8 if cell.bold else 0)
            + 16 * PYTE_COLOURS.index(cell.bg))


def sgr(codes):
    """An ANSI colour sequence: ESC [ codes m."""
    return b"\x1b[" + codes.encode() + b"m"


def avt(attr):
    """An AVATAR attribute command: ^V ^A attr."""
    return bytes([22, 1, attr])
