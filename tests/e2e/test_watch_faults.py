"""The sysop's watcher against what can go wrong around it: another local user's node that
claims the board, names and paths with terminal controls in them, a node that stops reading,
a signal or a fault while the terminal is raw, a directory full of sockets that never answer,
a socket swapped for a link between the look and the connection, and an escape sequence that
comes in two parts."""

import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import termios
import time

import pytest

from harness import QSCAN, SRC, Board
from test_watch import board_tag, call, lookup, node_sock, socket_up

BOARD_UID = 64010
OTHER_UID = 64001
ROOT_ONLY = pytest.mark.skipif(os.geteuid() != 0,
                               reason="needs root for other users and a namespace")

# A fake node: answers a query with a status (and a board, when one is given), an attach with
# a screen, and writes down every connection and what it was sent. mode "stall": once attached
# it never reads again; "flood": once attached it sends new screens for ever; "swap:TARGET":
# once asked, its socket's name becomes a link to TARGET.
FAKE_NODE = r"""
import os, socket, sys, time
path, log, board, board_dir, mode = sys.argv[1:6]
listener = socket.socket(socket.AF_UNIX)
listener.bind(path)
listener.listen(16)
print("ready", flush=True)
frame = bytes([1, 1, 1, 1]) + b"".join(bytes([c, 7]) for c in b"FAKE SCREEN".ljust(80))
def msg(kind, payload):
    return kind + len(payload).to_bytes(2, "little") + payload
def note(got):
    with open(log, "a") as f:
        f.write(repr(got) + "\n")
while True:
    conn, _ = listener.accept()
    got = conn.recv(4096)
    note(got)
    if got[:1] == b"Q":
        if mode.startswith("swap:"):  # (before the answer: the watcher is connected by now)
            os.symlink(mode[5:], path + ".link")
            os.rename(path + ".link", path)
        status = msg(b"S", bytes([1]) + bytes(8) + b"Mallory Fake")
        if board:
            status += msg(b"N", board.encode() + b"\0" + board_dir.encode())
        conn.sendall(status)
        conn.close()
    elif got[:1] == b"A":
        conn.sendall(msg(b"F", frame))
        if mode == "stall":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            time.sleep(1000)
        n = 0
        while mode == "flood":
            n += 1
            text = b"FLOOD %d" % n
            rows = b"".join(bytes([row]) + b"".join(bytes([c, 7]) for c in text.ljust(80))
                            for row in range(1, 25))
            conn.sendall(msg(b"F", bytes([1, 1, 1]) + rows))
        while True:
            more = conn.recv(4096)
            if not more:
                break
            note(more)
        conn.close()
"""

# A listener that writes down every connection it takes (a socket of root's only).
RECORDER = r"""
import socket, sys
listener = socket.socket(socket.AF_UNIX)
listener.bind(sys.argv[1])
listener.listen(16)
print("ready", flush=True)
while True:
    conn, _ = listener.accept()
    conn.settimeout(1)
    try:
        got = conn.recv(4096)
    except OSError:
        got = b""
    with open(sys.argv[2], "a") as f:
        f.write("connected " + repr(got) + "\n")
    conn.close()
"""

# Sockets that are listened on and never answered: argv[1] the directory, argv[2] how many.
SILENT = r"""
import os, socket, sys, time
held = []
for n in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX)
    s.bind(os.path.join(sys.argv[1], f"node{n % 256}.x{n}-00000000.sock"))
    s.listen(1)
    held.append(s)
print("ready", flush=True)
time.sleep(100000)
"""


def as_user(uid):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]


class Background:
    """Programs the test runs beside qscan, ended with it."""

    def __init__(self):
        self.procs = []

    def start(self, cmd, ready=True):
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
        self.procs.append(proc)
        if ready:
            assert proc.stdout.readline() == b"ready\n", f"{cmd} did not start"
        return proc

    def close(self):
        for proc in self.procs:
            proc.kill()
            proc.wait()
            proc.stdout.close()


@pytest.fixture
def background():
    b = Background()
    yield b
    b.close()


def fake_node(background, path, log, board="", board_dir="", mode="serve", wrap=()):
    return background.start(list(wrap) + ["/usr/bin/python3", "-c", FAKE_NODE, path, log, board,
                                          board_dir, mode])


class Namespace:
    """A private mount namespace with /tmp and /run of its own (tmpfs; the program and the
    sources bound back in where they lie below /tmp), /run/user/UID for the board's user and
    the other user, and a board of the board's user outside them (in /var/tmp)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qs-", dir="/var/tmp")
        self.board = Board(self.root)
        os.chmod(self.root, 0o755)
        for dirpath, dirs, files in os.walk(self.board.root):
            for name in dirs + files:
                os.chown(os.path.join(dirpath, name), BOARD_UID, BOARD_UID)
        os.chown(self.board.root, BOARD_UID, BOARD_UID)
        self.logs = os.path.join(self.root, "logs")  # for what the other users write down
        os.mkdir(self.logs)
        os.chmod(self.logs, 0o777)
        keep = os.path.join(self.root, "tmp")
        os.mkdir(keep)
        binds = ""
        for path in sorted({os.path.realpath(SRC), os.path.dirname(os.path.realpath(QSCAN))}):
            if path.startswith("/tmp/"):
                binds += (f" && mkdir -p {path} && mount --bind {keep}{path[4:]} {path}")
        self.holder = subprocess.Popen(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             f"mount --bind /tmp {keep} && mount -t tmpfs -o mode=1777 tmpfs /tmp{binds}"
             " && mount -t tmpfs -o mode=755 tmpfs /run && mkdir -m 755 /run/user"
             f" && for u in {BOARD_UID} {OTHER_UID}; do"
             " mkdir -m 700 /run/user/$u && chown $u:$u /run/user/$u; done"
             " && echo ready && exec sleep 100000"],
            stdout=subprocess.PIPE, cwd=self.board.root)
        assert self.holder.stdout.readline() == b"ready\n"
        # Every program there runs in the board's directory, as the holder does.
        self.enter = ["nsenter", f"--target={self.holder.pid}", "--mount", "-w", "--"]

    def seen(self, path):
        """A path in the namespace, as the test reads it."""
        return f"/proc/{self.holder.pid}/root{path}"

    def sh(self, uid, script):
        subprocess.run(self.enter + (as_user(uid) if uid else []) + ["sh", "-c", script],
                       check=True)

    def board_door(self, run):
        """The board's user's door on node 1, its socket in /run/user/BOARD_UID/quillscan."""
        door = call(run, self.board, env={"QSCAN_WATCH_DIR": "",
                                          "XDG_RUNTIME_DIR": f"/run/user/{BOARD_UID}"},
                    wrap=self.enter + as_user(BOARD_UID))
        socket_up(door, self.seen(node_sock(door, watch_dir=f"/run/user/{BOARD_UID}/quillscan")))
        return door

    def close(self):
        self.holder.kill()
        self.holder.wait()
        self.holder.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)


@pytest.fixture
def ns():
    space = Namespace()
    yield space
    space.close()


ROOT_ENV = {"QSCAN_WATCH_DIR": "", "XDG_RUNTIME_DIR": ""}


@ROOT_ONLY
def test_a_node_of_another_user_never_claims_the_board(run, ns, background):
    """Between calls, another user's fake node 1 with the board's tag, name and directory:
    root's watcher, the board named in each way or not at all, lists it with its owner and
    never attaches to it or types to it; named by its socket's path it is watched; once the
    board's own door runs, the board named is that door."""
    board, tag = ns.board, board_tag(ns.board.root)
    theirs = f"/tmp/quillscan-{OTHER_UID}"
    ns.sh(OTHER_UID, f"mkdir -m 700 {theirs}")
    fake = f"{theirs}/node1.{tag}.sock"
    log = os.path.join(ns.logs, "fake.log")
    fake_node(background, fake, log, "Lanternfish Harbour", os.path.realpath(board.root),
              wrap=ns.enter + as_user(OTHER_UID))
    named = (["--watch", "--board", board.root, "1"], ["--watch", f"{tag}:1"],
             ["--watch", "lanternfish harbour:1"], ["--watch", f"{board.root}:1"],
             ["--watch", "1"])
    for args in named:
        w = run(args, "/", env=dict(ROOT_ENV), wrap=ns.enter)
        assert w.exit_code() == 1, args
        assert b"FAKE" not in w.local_raw
        assert (f"{fake} is uid {OTHER_UID}'s, not the board's".encode()
                in w.local_raw.replace(b"\r\n", b" ")), args
    listing = run(["--watch"], "/", local="pipe", env=dict(ROOT_ENV), wrap=ns.enter)
    assert listing.exit_code() == 0
    row = [line for line in listing.stdout.decode().splitlines() if "Mallory" in line]
    assert row and row[0].endswith(f", uid {OTHER_UID}")
    assert "'A" not in (open(log).read() if os.path.exists(log) else "")

    outright = run(["--watch", fake], "/", env=dict(ROOT_ENV), wrap=ns.enter)
    outright.wait(lambda: "FAKE SCREEN" in outright.local, what="the fake named by its path")
    outright.key_local("\x1dq")
    assert outright.exit_code(timeout=5) == 0

    door = ns.board_door(run)
    w = run(named[0], "/", env=dict(ROOT_ENV), wrap=ns.enter)
    w.wait(lambda: "Jane Doe" in w.local, what="the board's own node")
    w.key_local("\x1dq")
    assert w.exit_code(timeout=5) == 0
    assert b"FAKE" not in w.local_raw
    door.key_caller("\r")
    assert door.exit_code() == 0


def printable(data):
    """data has no terminal control in it: only printable ASCII, UTF-8 and newlines."""
    return not any(b < 0x20 and b != 0x0A or b == 0x7F for b in data)


def test_names_and_paths_reach_the_terminal_printable(run, short_dir, background):
    """Socket names and a directory with terminal controls in them (a title, colours, a
    clear): the list's Board column and notes, a run that ended, more than one board and
    where it looked are all shown with '?' for each control."""
    watch_dir = os.path.join(short_dir, "w\x1b]0;T\x07")
    os.mkdir(watch_dir, 0o700)
    log = os.path.join(short_dir, "fake.log")
    for name in ("node1.\x1b[31mX.sock", "node3.\x1b[1mA.sock", "node3.\x1b[1mB.sock"):
        fake_node(background, os.path.join(watch_dir, name), log)
    ended = socket.socket(socket.AF_UNIX)
    ended.bind(os.path.join(watch_dir, "node2.\x1b]2;t\x07.sock"))
    ended.close()
    silent = socket.socket(socket.AF_UNIX)
    silent.bind(os.path.join(watch_dir, "node4.\x1b[2J.sock"))
    silent.listen(1)
    with open(os.path.join(watch_dir, "node5.\x1b[5m.sock"), "w"):
        pass
    shown = os.path.join(short_dir, "w?]0;T?")
    env = {"QSCAN_WATCH_DIR": watch_dir}
    cases = [
        (["--watch"], 0, [b"Mallory Fake", b"?[31mX", f"{shown}/node4.?[2J.sock did not answer"
                          .encode(), f"{shown}/node5.?[5m.sock is not a socket".encode()]),
        (["--watch", "2"], 1, [f"{shown}/node2.?]2;t?.sock is left from a run that ended"
                               .encode(), f"(looked in {shown})".encode()]),
        (["--watch", "3"], 1, [b"node 3 runs on more than one board", b"  ?[1mA:3  ?[1mA",
                               b"  ?[1mB:3  ?[1mB"]),
        (["--watch", "\x1b[2J:1"], 1, [b"node 1 of board ?[2J is not running"]),
    ]
    for args, code, texts in cases:
        w = run(args, "/", local="pipe", env=env)
        assert w.exit_code() == code, args
        out = bytes(w.stdout + w.stderr)
        assert printable(out), (args, out)
        for text in texts:
            assert text in out, (args, text, out)
    silent.close()


def nudge(fd, data, seconds):
    """Writes data to fd (non-blocking) for up to seconds, as far as it is taken; the bytes
    written."""
    os.set_blocking(fd, False)
    written, deadline = 0, time.monotonic() + seconds
    while data and time.monotonic() < deadline:
        try:
            n = os.write(fd, data[:65536])
        except BlockingIOError:
            select.select([], [fd], [], 0.05)
            continue
        written += n
        data = data[n:]
    return written


# How the sysop ends a watch, and how it ends: an exit code, or the signal that ended it.
ENDINGS = {
    "Ctrl-] q": (None, 0),
    "SIGTERM": (signal.SIGTERM, 0),
    "SIGHUP": (signal.SIGHUP, 0),
    "SIGINT": (signal.SIGINT, 0),
    "SIGQUIT": (signal.SIGQUIT, 0),
    "SIGSEGV": (signal.SIGSEGV, -signal.SIGSEGV),
}
NO_CORE = ["sh", "-c", 'ulimit -c 0; exec "$0" "$@"']


@pytest.mark.parametrize("ending", ENDINGS, ids=list(ENDINGS))
def test_a_node_that_stops_reading_never_holds_the_watcher(run, short_dir, background, ending):
    """The node stops reading as the sysop pastes a megabyte: the watcher goes on reading the
    keyboard; each way of ending it ends it within a second with the terminal as it was found
    (a fault too, by the signal's own course)."""
    watch_dir = os.path.join(short_dir, "w")
    os.mkdir(watch_dir, 0o700)
    fake_node(background, os.path.join(watch_dir, "node1.sock"), os.path.join(short_dir, "log"),
              mode="stall")
    w = run(["--watch", "1"], "/", env={"QSCAN_WATCH_DIR": watch_dir}, wrap=NO_CORE)
    w.wait(lambda: "FAKE SCREEN" in w.local, what="the node's screen")
    assert termios.tcgetattr(w.slave) != w.termios_before  # raw while it watches
    paste = b"x" * (1 << 20)
    assert nudge(w.master, paste, 10) == len(paste), "the watcher stopped reading its keys"
    sig, code = ENDINGS[ending]
    started = time.monotonic()
    if sig is None:
        assert nudge(w.master, b"\x1dq", 1) == 2
    else:
        w.proc.send_signal(sig)
    w.exit_code(timeout=5)
    took = time.monotonic() - started
    assert termios.tcgetattr(w.slave) == w.termios_before
    raw = bytes(w.local_raw)  # the colours reset and the cursor shown again
    assert raw.rfind(b"\x1b[0m\x1b[?25h") > max(raw.rfind(b"\x1b[?25l"), raw.rfind(b"FAKE"))
    if code >= 0 or b"Sanitizer" not in w.local_raw:  # (a sanitizer reports a fault first)
        assert w.returncode == code
        assert took < 1.0


def test_a_terminal_that_takes_nothing_never_holds_the_watcher(run, short_dir, background):
    """The node sends screen after screen while the sysop's terminal takes nothing: SIGTERM
    ends the watcher within a second all the same, the terminal as found."""
    watch_dir = os.path.join(short_dir, "w")
    os.mkdir(watch_dir, 0o700)
    fake_node(background, os.path.join(watch_dir, "node1.sock"), os.path.join(short_dir, "log"),
              mode="flood")
    w = run(["--watch", "1"], "/", env={"QSCAN_WATCH_DIR": watch_dir})
    w.wait(lambda: "FLOOD" in w.local, what="the node's screens")
    time.sleep(1)  # no one reads the terminal: it fills up
    started = time.monotonic()
    w.proc.send_signal(signal.SIGTERM)
    w.proc.wait(timeout=5)
    assert time.monotonic() - started < 1.0
    assert w.proc.returncode == 0
    assert termios.tcgetattr(w.slave) == w.termios_before


@ROOT_ONLY
def test_a_thousand_silent_sockets_hide_no_node(run, ns, background):
    """Another user's 1,100 sockets that never answer, the watcher held to 1,024 descriptors:
    the list shows the board's node and says what it did not ask; the node is watched."""
    theirs = f"/tmp/quillscan-{OTHER_UID}"
    ns.sh(OTHER_UID, f"mkdir -m 700 {theirs}")
    background.start(ns.enter + as_user(OTHER_UID) + [
        "prlimit", "--nofile=4096:4096", "--", "/usr/bin/python3", "-c", SILENT, theirs, "1100"])
    door = ns.board_door(run)
    held = ns.enter + ["prlimit", "--nofile=1024:1024", "--"]
    started = time.monotonic()
    listing = run(["--watch"], "/", local="pipe", env=dict(ROOT_ENV), wrap=held)
    assert listing.exit_code() == 0
    took = time.monotonic() - started
    print(f"the list took {took:.2f} s")
    assert took < 10
    rows = listing.stdout.decode().splitlines()[1:]
    assert any(row.split()[:3] == ["1", "Jane", "Doe"] for row in rows), listing.describe()
    assert b"Too many open files" not in listing.stderr
    assert f"{theirs}: ".encode() in listing.stderr and b"more sockets not asked" \
        in listing.stderr
    w = run(["--watch", "1"], "/", env=dict(ROOT_ENV), wrap=held)
    w.wait(lambda: "Jane Doe" in w.local, what="the board's node")
    lookup(door, w.key_local)
    w.key_local("\x1dq")
    assert w.exit_code(timeout=5) == 0


@ROOT_ONLY
def test_a_socket_swapped_for_a_link_after_the_look_is_never_connected(run, ns, background):
    """Another user's node answers the look, then puts a link to a socket of root's only in
    its place: root's watcher refuses to attach and never connects to root's socket."""
    ns.sh(0, "mkdir -m 700 /run/secret")
    recorded = os.path.join(ns.logs, "secret.log")
    background.start(ns.enter + ["/usr/bin/python3", "-c", RECORDER, "/run/secret/s", recorded])
    theirs = f"/tmp/quillscan-{OTHER_UID}"
    ns.sh(OTHER_UID, f"mkdir -m 700 {theirs}")
    fake_node(background, f"{theirs}/node1.sock", os.path.join(ns.logs, "fake.log"),
              mode="swap:/run/secret/s", wrap=ns.enter + as_user(OTHER_UID))
    w = run(["--watch", "1"], "/", env=dict(ROOT_ENV), wrap=ns.enter)
    w.exit_code()
    time.sleep(0.2)  # what root's socket may have been sent is written down by now
    assert not os.path.exists(recorded), open(recorded).read()
    assert w.returncode == 1
    assert f"cannot watch node 1: {theirs}/node1.sock is not a socket".encode() \
        in w.local_raw


def test_an_escape_sequence_in_two_parts_types_no_tail(run, board, short_dir):
    """Ctrl-Left (ESC [ 1 ; 5 D) typed at the watcher in two parts 150 ms apart erases as
    Left does; none of it is typed into the answer. (The terminal is written, never sent to.)"""
    door = call(run, board)
    socket_up(door, node_sock(door))
    trace = os.path.join(short_dir, "sends.trace")
    asan = os.environ.get("ASAN_OPTIONS", "")  # (a leak check cannot run under a tracer)
    w = run(["--watch", "1"], door.cwd, env={"QSCAN_WATCH_DIR": door.watch_dir,
                                             "ASAN_OPTIONS": asan + ":detect_leaks=0"},
            wrap=["strace", "-qq", "-e", "trace=sendto,sendmsg", "-o", trace])
    w.wait(lambda: "Which user" in w.local, what="the door's screen at the watcher")
    w.key_local(b"jx\x1b[1;5")
    time.sleep(0.15)
    w.key_local(b"Dohn smith\r")
    door.wait_caller("User Information for JOHN SMITH ...")
    assert ":john smith" in door.caller.text()
    w.key_local("\x1dq")
    assert w.exit_code(timeout=5) == 0, bytes(w.local_raw[-300:])
    with open(trace) as f:
        assert "ENOTSOCK" not in f.read()
