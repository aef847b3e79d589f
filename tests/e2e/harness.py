"""Runs the real qscan for end-to-end tests: its boards, the texts it shows, Door (the launcher
of tests/support/door_launch.py, which the benchmarks use as well, with pyte screens) and
helpers for checks.

The sysop's terminal is a pty (80x25, TERM=xterm) read through a pyte screen; the caller is the
other end of a socketpair handed to the door as an inherited descriptor (FOSSIL_COM1=fd:N or
telnet:fd:N), or a loopback TCP listener that the door connects to (tcp:127.0.0.1:PORT). What
the caller receives is kept raw and is also fed to a second pyte screen (code page 437, AVATAR
colour commands turned into ANSI for the screen only, telnet commands taken out).

Every wait polls the pty and the socket until a condition holds or a deadline passes; there are
no fixed sleeps. Time limits run under libfaketime, which speeds up the door's clocks and its
waits alike.
"""

import hashlib
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import door_launch as launch  # noqa: E402  (tests/support: what the benchmarks use as well)
from door_launch import (COLS, IAC, PROBE, PROBE_ERASE, PROMPT, ROWS,  # noqa: E402,F401
                         SAMPLE_BOARD, SRC, DoorExited, make_board)
from screens import AvatarToAnsi, Screen, TelnetFilter  # noqa: E402,F401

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
# The door


class Door(launch.Door):
    """One run of build-test/qscan ($QSCAN_BIN) with args in cwd, as door_launch.Door with
    screens, and its waits DEFAULT_TIMEOUT long. faketime: a speed-up factor for libfaketime,
    or None. strace: a file that gets the trace of the door's file opens. local: "pty" or
    "pipe"; size: the sysop's terminal (columns, rows); the rest as for door_launch.Door.
    """

    def __init__(self, args, cwd, line=None, local="pty", env=None, faketime=None,
                 strace=None, avatar=False, port=1, prepare=None, caller_terminal="cp437",
                 size=(COLS, ROWS), wrap=None):
        settings = {}
        if faketime:
            settings["LD_PRELOAD"] = FAKETIME_LIB
            settings["FAKETIME"] = f"+0 x{faketime}"
            settings["FAKETIME_NO_CACHE"] = "1"
            asan = os.environ.get("ASAN_OPTIONS", "")
            settings["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
        settings.update(env or {})
        wrap = list(wrap or [])
        if strace:
            wrap = ["strace", "-f", "-qq", "-e", "trace=open,openat,creat,truncate,rename,"
                    "renameat,renameat2,unlink,unlinkat,mkdir,mkdirat", "-o", str(strace)] + wrap
        super().__init__(QSCAN, args, cwd, line=line, local=local, env=settings, port=port,
                         prepare=prepare, caller_terminal=caller_terminal, avatar=avatar,
                         size=size, wrap=wrap, timeout=DEFAULT_TIMEOUT)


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
