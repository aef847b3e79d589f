"""Watching a node: qscan --watch N on the sysop's pty shows the local screen of a door that runs
with no terminal (or with one), live, takes keys for it, and lets go again; qscan --watch lists
the nodes. The watcher's pty is read through pyte like the door's own terminal."""

import fcntl
import glob
import os
import shutil
import re
import shlex
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time

import pytest

from harness import DEFAULT_TIMEOUT, PROMPT, QSCAN, Board

FAKE_SPEED = 60
LOOKUP = "John Quincy Smith"
WATCH_ATTACH = b"A\x01\x00\x01"


class FrameView:
    """The door's screen as a watcher's frames draw it (text only)."""

    def __init__(self):
        self.held = b""
        self.rows = [" " * 80] * 25

    def feed(self, data):
        self.held += data
        while len(self.held) >= 3:
            kind, size = self.held[0], self.held[1] | self.held[2] << 8
            if len(self.held) < 3 + size:
                return
            payload, self.held = self.held[3:3 + size], self.held[3 + size:]
            if kind != ord("F"):
                continue
            for at in range(3, size, 161):
                row = payload[at + 1:at + 161:2]
                self.rows[payload[at] - 1] = row.decode("cp437").replace("\xff", " ")

    def text(self):
        return "\n".join(row.rstrip() for row in self.rows)


def cells(screen):
    """Every cell of a pyte screen: its glyph, colours and attributes."""
    buf = screen.screen.buffer
    return [[tuple(buf[y][x]) for x in range(80)] for y in range(25)]


def board_tag(root):
    """The board's part of its node sockets' names: the last part of the directory's real
    path and a mark (FNV-1a) of the whole of it."""
    real = os.path.realpath(root)
    mark = 2166136261
    for b in real.encode():
        mark = ((mark ^ b) * 16777619) & 0xFFFFFFFF
    name = re.sub(r"[^A-Za-z0-9_]", "", os.path.basename(real))[:16] or "board"
    return f"{name}-{mark:08x}"


def node_sock(door, node=1, watch_dir=None):
    """The path of a door's node socket."""
    return os.path.join(watch_dir or door.watch_dir, f"node{node}.{board_tag(door.cwd)}.sock")


def call(run, board, local="pipe", node=1, caller="Jane Doe", watch_dir=None, bbs=None,
         **kw):
    """A remote call on an inherited socket; local "pipe" means no terminal at all."""
    board.write_dorinfo(node=str(node), caller=caller, **({"board": bbs} if bbs else {}))
    env = kw.pop("env", {})
    if watch_dir:
        env["QSCAN_WATCH_DIR"] = watch_dir
    door = run([".", str(node), "50"], board.root, line="fd", local=local, env=env, **kw)
    door.wait_prompt("caller")
    return door


def socket_up(door, path):
    """The door opens its node socket at its first wait once it is open: just after the
    question goes out."""
    door.wait(lambda: os.path.exists(path), what=f"{path} to be made")


def socket_in(door, watch_dir, node=1):
    """Waits for the door's node socket in watch_dir, whatever the board's part of its name;
    returns its path."""
    found = []
    door.wait(lambda: found.extend(glob.glob(os.path.join(watch_dir, f"node{node}.*sock")))
              or found, what=f"a node socket in {watch_dir}")
    return found[0]


def watch(run, door, node=1, **kw):
    """qscan --watch node on a pty of its own, once it shows the door's screen."""
    socket_up(door, node_sock(door, node))
    w = run(["--watch", str(node)], door.cwd, env={"QSCAN_WATCH_DIR": door.watch_dir}, **kw)
    w.wait(lambda: PROMPT in w.local, what="the door's screen at the watcher")
    return w


def same_screen(a, b, what, clock=True):
    """Waits until a's screen equals b's; clock=False leaves out the time left (two calls
    that started apart)."""
    def now(door):
        c = cells(door.local)
        if not clock:
            c[24][73:79] = []
        return c

    try:
        a.wait(lambda: (b.pump(0), now(a) == now(b))[1], what=what)
    except AssertionError:
        ca, cb = now(a), now(b)
        diff = [(y + 1, x + 1, ca[y][x], cb[y][x]) for y in range(25) for x in range(80)
                if ca[y][x] != cb[y][x]]
        raise AssertionError(f"{what}: {len(diff)} cells differ, first {diff[:3]}\n"
                             + b.describe())


def lookup(door, typist):
    """typist types a name and Enter (caller or watcher); the door answers the caller."""
    door.wait_prompt("caller")
    typist("john smith\r")
    door.wait_caller(LOOKUP)
    door.wait_prompt("caller", count=2)


def test_watcher_draws_what_a_terminal_of_the_door_shows(run, board, short_dir):
    """The same call once with a terminal, once without and watched: the watcher's terminal
    equals the door's own, at the question, after a lookup and once the call is over."""
    framed = call(run, board, local="pty")
    other = type(board)(os.path.join(short_dir, "second"))
    bare = call(run, other)
    w = watch(run, bare)
    same_screen(w, framed, "the question, drawn alike", clock=False)
    for door in (framed, bare):
        lookup(door, door.key_caller)
    same_screen(w, framed, "the lookup, drawn alike", clock=False)
    for door in (framed, bare):
        door.key_caller("\r")
        assert door.exit_code() == 0
    assert w.exit_code() == 0
    assert b"the call on node 1 ended." in w.local_raw
    assert cells(w.local)[:21] == cells(framed.local)[:21]


def test_watcher_of_a_door_with_a_terminal_sees_the_same_screen(run, board):
    """Also once both terminals shrink below 80x24: each shows the same notice."""
    door = call(run, board, local="pty")
    w = watch(run, door)
    lookup(door, door.key_caller)
    same_screen(w, door, "the door's terminal and the watcher alike")
    for d in (door, w):
        fcntl.ioctl(d.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 12, 50, 0, 0))
    for d in (door, w):
        d.wait(lambda d=d: d.local.row(13).strip() == "", what="the screen drawn afresh")
    same_screen(w, door, "the two small terminals alike")
    assert w.local.row(1).startswith("Terminal too small: 50x12, needs 80x24")


def test_status_line_counts_down_at_the_watcher(run, board):
    door = call(run, board, faketime=FAKE_SPEED)
    w = watch(run, door)
    door.key_caller("j")  # the clock runs from the first key of an answer
    seen = set()

    def time_left():
        m = re.search(r"TL: +(\d+:\d\d)", w.local.row(25))
        if m:
            seen.add(m.group(1))
        return len(seen) >= 3

    w.wait(time_left, what="three values of the time left")


def test_keys_typed_at_the_watcher_answer_the_question(run, board):
    door = call(run, board)
    w = run(["--watch", "1"], door.cwd, env={"QSCAN_WATCH_DIR": door.watch_dir})
    w.wait(lambda: PROMPT in w.local, what="the door's screen at the ninth watcher")
    lookup(door, w.key_local)
    w.wait(lambda: LOOKUP in w.local, what="the lookup at the watcher")


def test_extended_keys_at_the_watcher_erase_or_leave_nothing(run, board):
    door = call(run, board)
    w = watch(run, door)
    # Left and Delete erase, Up, Home, F1, F11 and F12 leave nothing, as at the door's keyboard.
    w.key_local(b"jx\x1b[Dohnz\x1b[3~\x1b[A\x1b[H\x1bOP\x1b[23~\x1b[24~ smith\r")
    door.wait_caller("User Information for JOHN SMITH ...")
    assert ":john smith" in door.caller.text()


def test_ctrl_c_breaks_only_behind_the_watch_key(run, board):
    door = call(run, board)
    w = watch(run, door)
    w.key_local("\x03")  # alone: not passed on
    lookup(door, w.key_local)
    w.key_local("\x1d\x03")
    assert door.exit_code() == 255
    assert w.exit_code() == 0


def test_detach_and_attach_again(run, board):
    door = call(run, board)
    first = watch(run, door)
    first.key_local("\x1d")  # alone: lets go within a second
    assert first.exit_code(timeout=5) == 0
    assert b"let go of node 1." in first.local_raw
    lookup(door, door.key_caller)
    again = watch(run, door)
    again.wait(lambda: LOOKUP in again.local, what="the screen as it is now")
    again.key_local("\x1dq")  # with another key: at once
    assert again.exit_code(timeout=5) == 0
    door.key_caller("\r")
    assert door.exit_code() == 0


def test_two_watchers_and_one_killed_mid_screen(run, board):
    door = call(run, board)
    one, two, doomed = watch(run, door), watch(run, door), watch(run, door)
    one.key_local("john smith\r")
    doomed.wait(lambda: "Looking up" in doomed.local, what="the lookup starting")
    doomed.proc.kill()
    door.wait_caller(LOOKUP)
    door.wait_prompt("caller", count=2)
    for w in (one, two):
        w.wait(lambda w=w: LOOKUP in w.local and PROMPT in w.local.row(w.local.cursor[1] - 1),
               what="the lookup at both watchers")
    same_screen(one, two, "the two watchers alike")
    lookup(door, two.key_local)
    door.key_caller("\r")
    assert door.exit_code() == 0
    assert one.exit_code() == 0 and two.exit_code() == 0


def attach_raw(door, rcvbuf=None):
    sock = socket.socket(socket.AF_UNIX)
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.connect(node_sock(door))
    sock.sendall(WATCH_ATTACH)
    sock.settimeout(DEFAULT_TIMEOUT)
    return sock


def test_stalled_watcher_holds_up_nothing(run, board):
    """A watcher that stops reading while far more than its bound is drawn: the call goes on,
    a reading watcher sees every screen, and once the stalled one reads again it is brought up
    to the screen as it is now (part of its output was dropped on the way)."""
    door = call(run, board)
    socket_up(door, node_sock(door))
    stalled = attach_raw(door, rcvbuf=4096)
    reader, reader_view, read = attach_raw(door), FrameView(), [0]
    w = watch(run, door)

    def pump_reader():
        data = reader.recv(65536)
        read[0] += len(data)
        reader_view.feed(data)

    n = 1
    while read[0] < 600_000:
        before = reader_view.text()
        n += 1
        door.key_caller("john smith\r" if n % 2 else "nobody\r")
        door.wait_prompt("caller", count=n)
        while reader_view.text() == before:
            pump_reader()

    def take(sock, view):
        # What sock has now, without waiting (b"" once the door closed it).
        sock.setblocking(False)
        try:
            data = sock.recv(65536)
        except BlockingIOError:
            data = None
        finally:
            sock.settimeout(DEFAULT_TIMEOUT)
        if data:
            view.feed(data)
        return data

    def catch_up():
        # Both watchers take what is there: the reader may still be frames behind.
        w.pump(0)
        read[0] += len(take(reader, reader_view) or b"")
        return w.local.text() == reader_view.text()

    door.wait(catch_up, what="the reading watchers alike")
    view, got = FrameView(), [0]

    def stalled_up():
        # The status line's clocks go on meanwhile: the stalled watcher is brought up to the
        # screen as it is when it reads, so it is held against the other watcher's as that
        # goes on too.
        data = take(stalled, view)
        assert data != b"", "the door closed the stalled watcher"
        got[0] += len(data or b"")
        return view.text() == w.local.text()

    w.wait(stalled_up, what="the stalled watcher brought up to the screen")
    assert got[0] < read[0] / 2
    stalled.close()
    reader.close()
    door.key_caller("\r")
    assert door.exit_code() == 0
    assert w.exit_code() == 0


def test_watchers_coming_and_going_change_nothing_for_the_caller(run, board, short_dir):
    """The same lookups on two calls, one of them with watchers attaching, querying, breaking
    off halfway through a message and vanishing all along: the caller gets the same bytes."""
    quiet = call(run, board)
    other = type(board)(os.path.join(short_dir, "second"))
    busy = call(run, other)
    path = node_sock(busy)
    socket_up(busy, path)
    kept = []
    for n in range(2, 22):
        for hello in (WATCH_ATTACH, b"Q\x01\x00\x01", b"A\x01", b"K\x05\x00ab", b""):
            sock = socket.socket(socket.AF_UNIX)
            sock.connect(path)
            sock.sendall(hello)
            if n % 5 == 0 and hello == WATCH_ATTACH:
                kept.append(sock)  # stays attached, never reads
            else:
                sock.close()
        for door in (quiet, busy):
            door.key_caller("john smith\r" if n % 2 else "nobody\r")
            door.wait_prompt("caller", count=n)
    for door in (quiet, busy):
        door.key_caller("\r")
        assert door.exit_code() == 0
    assert busy.caller_raw == quiet.caller_raw
    for sock in kept:
        sock.close()


def test_node_list(run, board, short_dir):
    door = call(run, board, node=3, caller="Ada Lovelace")
    socket_up(door, node_sock(door, 3))
    listing = run(["--watch"], door.cwd, local="pipe", env={"QSCAN_WATCH_DIR": door.watch_dir})
    assert listing.exit_code() == 0
    lines = listing.stdout.decode().splitlines()
    assert lines[0].split() == ["Node", "Caller", "Time", "left", "Idle", "Board"]
    board_dir = os.path.realpath(board.root)
    assert lines[1].split() == ["3", "Ada", "Lovelace", "60:00", "0:00", "Lanternfish",
                                "Harbour", f"({board_dir})"]
    empty = run(["--watch"], door.cwd, local="pipe", env={"QSCAN_WATCH_DIR": short_dir})
    assert empty.exit_code() == 0
    assert empty.stdout == b"No node is running.\n"


def test_two_boards_with_the_same_node(run, board, short_dir):
    """Two boards of one user, node 1 each, at once, both with the sockets in one directory:
    both are watched; the list shows both; a bare node number asks which board."""
    watch_dir = os.path.join(short_dir, "w")
    other = type(board)(os.path.join(short_dir, "second"))
    first = call(run, board, watch_dir=watch_dir)
    second = call(run, other, caller="Bob Other", watch_dir=watch_dir, bbs="Second Sight")
    for door in (first, second):
        socket_up(door, node_sock(door, watch_dir=watch_dir))
        assert door.stderr == b""
    env = {"QSCAN_WATCH_DIR": watch_dir}
    listing = run(["--watch"], "/", local="pipe", env=env)
    assert listing.exit_code() == 0
    rows = sorted(listing.stdout.decode().splitlines()[1:])
    assert len(rows) == 2
    assert "Bob Other" in rows[0] and f"Second Sight ({os.path.realpath(other.root)})" in rows[0]
    assert "Jane Doe" in rows[1] and f"Lanternfish Harbour ({os.path.realpath(board.root)})" \
        in rows[1]
    for wanted in ("1", "board:1"):  # both directories are called board
        ask = run(["--watch", wanted], "/", local="pipe", env=env)
        assert ask.exit_code() == 1
        assert b"node 1 runs on more than one board; name one: qscan --watch BOARD:1" \
            in ask.stderr
        for tag in (board_tag(board.root), board_tag(other.root)):
            assert f"  {tag}:1  ".encode() in ask.stderr
    for args, caller in ((["--watch", "second sight:1"], "Bob Other"),
                         (["--watch", "Lanternfish Harbour:1"], "Jane Doe"),
                         (["--watch", f"{board_tag(other.root)}:1"], "Bob Other"),
                         (["--watch", "--board", board.root, "1"], "Jane Doe"),
                         (["--watch", "1", "--board", other.root], "Bob Other")):
        w = run(args, "/", env=env)
        w.wait(lambda w=w, caller=caller: caller in w.local, what=f"{caller} at the watcher")
        w.key_local("\x1dq")
        assert w.exit_code(timeout=5) == 0
    missing = run(["--watch", "nowhere:1"], "/", local="pipe", env=env)
    assert missing.exit_code() == 1
    assert b"node 1 of board nowhere is not running" in missing.stderr


@pytest.mark.parametrize("args, message", [
    (["--watch", "7"], b"node 7 is not running"),
    (["--watch", "x"], b"usage: qscan --watch [node]"),
])
def test_watch_errors(run, board, args, message):
    door = call(run, board)
    w = run(args, door.cwd, local="pipe", env={"QSCAN_WATCH_DIR": door.watch_dir})
    assert w.exit_code() == 1
    assert message in w.stderr


def test_stale_socket_is_replaced_and_a_live_one_kept(run, board, short_dir):
    """A second door of the same board and node finds the first one's socket served."""
    watch_dir = os.path.join(short_dir, "w")
    os.mkdir(watch_dir, 0o700)
    dead = socket.socket(socket.AF_UNIX)
    dead.bind(os.path.join(watch_dir, f"node1.{board_tag(board.root)}.sock"))
    dead.close()  # the socket file of a door that died
    first = call(run, board, watch_dir=watch_dir)
    socket_up(first, node_sock(first, watch_dir=watch_dir))
    assert first.stderr == b""
    second = call(run, board, caller="Bob Other", watch_dir=watch_dir)
    second.wait(lambda: b"is served by another door of this node" in second.stderr,
                what="the second door's note")
    second.key_caller("\r")
    assert second.exit_code() == 0
    w = run(["--watch", "1"], first.cwd, env={"QSCAN_WATCH_DIR": watch_dir})
    w.wait(lambda: "Jane Doe" in w.local, what="the first door's caller")
    first.key_caller("\r")
    assert first.exit_code() == 0
    assert w.exit_code() == 0
    assert os.listdir(watch_dir) == []


def test_watch_off_and_the_directory_modes(run, board, short_dir):
    off = call(run, board, env={"QSCAN_WATCH": "off"})
    lookup(off, off.key_caller)  # many waits later
    assert os.listdir(off.watch_dir) == []
    off.key_caller("\r")
    assert off.exit_code() == 0
    watch_dir = os.path.join(short_dir, "made")
    made = call(run, board, watch_dir=watch_dir)
    socket_up(made, node_sock(made, watch_dir=watch_dir))
    assert os.stat(watch_dir).st_mode & 0o777 == 0o700
    assert os.stat(node_sock(made, watch_dir=watch_dir)).st_mode & 0o777 == 0o600
    open_dir = os.path.join(short_dir, "open")
    os.mkdir(open_dir)
    os.chmod(open_dir, 0o777)  # our own, but anyone may write it: tightened
    tight = call(run, board, node=2, watch_dir=open_dir)
    socket_up(tight, node_sock(tight, 2, watch_dir=open_dir))
    assert os.stat(open_dir).st_mode & 0o777 == 0o755


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to run a watcher as another user")
@pytest.mark.parametrize("opened, message", [
    (False, b"Permission denied"),
    (True, b"refused: node is watched only by its own user or root"),
])
def test_watcher_of_another_user_is_refused(run, board, opened, message):
    """As nobody: the directory and socket modes keep it out; with them opened up (the
    directory to all but writing: a watcher does not look in one that others may write), the
    door's check of the peer's credentials still does."""
    door = call(run, board)
    socket_up(door, node_sock(door))
    if opened:
        os.chmod(door.watch_dir, 0o755)
        os.chmod(node_sock(door), 0o777)
    w = run(["--watch", "1"], "/", local="pipe", env={"QSCAN_WATCH_DIR": door.watch_dir},
            wrap=["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
    assert w.exit_code() == 1
    assert message in w.stderr
    lookup(door, door.key_caller)  # the call is untouched


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to give the directory to another user")
def test_watch_directory_of_another_user_is_not_used(run, board, short_dir):
    watch_dir = os.path.join(short_dir, "theirs")
    os.mkdir(watch_dir, 0o777)
    os.chown(watch_dir, 65534, 65534)
    door = call(run, board, watch_dir=watch_dir)
    lookup(door, door.key_caller)
    assert door.stderr == (f"qscan: watch directory {watch_dir} is not a directory of this user;"
                           " this run cannot be watched\n").encode()
    assert os.listdir(watch_dir) == []


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to run a door as another user")
def test_root_finds_the_node_of_a_board_user(run, board, short_dir):
    """A door run as the board's own user with no session (no XDG_RUNTIME_DIR) keeps its socket
    in /tmp/quillscan-UID; root's watcher, with no directory named, finds it there."""
    for dirpath, dirs, files in os.walk(short_dir):
        for name in dirs + files + ["."]:
            os.chmod(os.path.join(dirpath, name), 0o777)
    theirs = "/tmp/quillscan-65534"
    made = not os.path.exists(theirs)
    defaults = {"QSCAN_WATCH_DIR": "", "XDG_RUNTIME_DIR": ""}
    try:
        door = call(run, board, env=dict(defaults),
                    wrap=["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
        socket_up(door, node_sock(door, watch_dir=theirs))
        assert door.stderr == b""
        listing = run(["--watch"], door.cwd, local="pipe", env=dict(defaults))
        assert listing.exit_code() == 0
        assert any(line.split()[:3] == ["1", "Jane", "Doe"]
                   for line in listing.stdout.decode().splitlines()[1:])
        door.key_caller("\r")
        assert door.exit_code() == 0
    finally:
        if made:
            shutil.rmtree(theirs, ignore_errors=True)


# Another local user's fake node: answers a query with a status, an attach with a screen, and
# writes down every connection and what it was sent.
FAKE_NODE = r"""
import os, socket, sys
path, log = sys.argv[1], sys.argv[2]
listener = socket.socket(socket.AF_UNIX)
listener.bind(path)
listener.listen(16)
print("ready", flush=True)
frame = bytes([1, 1, 1, 1]) + b"".join(bytes([c, 7]) for c in b"FAKE SCREEN".ljust(80))
while True:
    conn, _ = listener.accept()
    conn.settimeout(1)
    try:
        got = conn.recv(4096)
        with open(log, "a") as f:
            f.write(repr(got) + "\n")
        if got[:1] == b"Q":
            caller = b"Mallory Fake"
            conn.sendall(b"S" + bytes([9 + len(caller), 0, 1]) + bytes(8) + caller)
        elif got[:1] == b"A":
            conn.sendall(b"F" + len(frame).to_bytes(2, "little") + frame)
            while True:
                more = conn.recv(4096)
                if not more:
                    break
                with open(log, "a") as f:
                    f.write(repr(more) + "\n")
    except OSError:
        pass
    conn.close()
"""

BOARD_UID = 64010
OTHER_UID = 64001


def as_user(uid):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]


@pytest.fixture
def private_ns():
    """A private mount namespace with /tmp and /run of its own (tmpfs), /run/user/UID for the
    board's user and the other user, and a board outside them (in /var/tmp). Yields the
    command prefix that runs a program in it, the board and a function that maps a path in
    it to one the test can read."""
    root = tempfile.mkdtemp(prefix="qs-", dir="/var/tmp")
    board = Board(root)
    for dirpath, dirs, files in os.walk(root):
        for name in dirs + files + ["."]:
            os.chmod(os.path.join(dirpath, name), 0o777)
    # The program under test stays where it is when it lives below /tmp or /run (a clone of
    # the sources there): its directory is bound back over the new mounts.
    program_dir = os.path.dirname(os.path.realpath(QSCAN))
    hold = bind_back = ""
    if any(program_dir.startswith(top + "/") for top in ("/tmp", "/run")):
        held, there = shlex.quote(os.path.join(root, "program")), shlex.quote(program_dir)
        os.mkdir(os.path.join(root, "program"))
        hold = f"mount --bind {there} {held} && "
        bind_back = f" && mkdir -p {there} && mount --bind {held} {there}"
    holder = subprocess.Popen(
        ["unshare", "-m", "--propagation", "private", "sh", "-c",
         f"umask 022 && {hold}"
         "mount -t tmpfs -o mode=1777 tmpfs /tmp && mount -t tmpfs -o mode=755 tmpfs /run"
         f" && mkdir -m 755 /run/user && for u in {BOARD_UID} {OTHER_UID}; do"
         f" mkdir -m 700 /run/user/$u && chown $u:$u /run/user/$u; done{bind_back}"
         " && echo ready && exec sleep 100000"],
        stdout=subprocess.PIPE, cwd=board.root)
    assert holder.stdout.readline() == b"ready\n"
    # Every program there runs in the board's directory, as the holder does.
    enter = ["nsenter", f"--target={holder.pid}", "--mount", "-w", "--"]
    try:
        yield enter, board, lambda path: f"/proc/{holder.pid}/root{path}"
    finally:
        holder.kill()
        holder.wait()
        shutil.rmtree(root, ignore_errors=True)


def in_ns(enter, uid, *cmd):
    subprocess.run(enter + (as_user(uid) if uid else []) + list(cmd), check=True)


# How the other user lays its trap, and what each watcher must say of it. {tmp} is /tmp.
TRAPS = {
    "the board user's /tmp directory made first": dict(
        trap=[f"mkdir -m 755 /tmp/quillscan-{BOARD_UID}"],
        fake=f"/tmp/quillscan-{BOARD_UID}/node1.sock", board_xdg=False,
        door_note=f"watch directory /tmp/quillscan-{BOARD_UID} is not a directory of this user",
        why=f"/tmp/quillscan-{BOARD_UID} belongs to uid {OTHER_UID}, not uid {BOARD_UID}"),
    "root's /tmp directory made first": dict(
        trap=["mkdir -m 755 /tmp/quillscan-0"],
        fake="/tmp/quillscan-0/node1.sock", board_xdg=True,
        why=f"/tmp/quillscan-0 belongs to uid {OTHER_UID}, not root"),
    "the other user's own runtime directory": dict(
        trap=[f"mkdir -m 700 /run/user/{OTHER_UID}/quillscan"],
        # Named as the real board's socket: told apart by their paths only.
        fake=f"/run/user/{OTHER_UID}/quillscan/node1.{{tag}}.sock", board_xdg=True,
        root_why="node 1 runs on more than one board"),
    "a symbolic link for a node socket": dict(
        trap=[f"mkdir -m 700 /tmp/quillscan-{OTHER_UID} /tmp/evil",
              f"ln -s /tmp/evil/s /tmp/quillscan-{OTHER_UID}/node1.sock"],
        fake="/tmp/evil/s", board_xdg=False,
        why=f"/tmp/quillscan-{OTHER_UID}/node1.sock is not a socket"),
}


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for other users and a namespace")
@pytest.mark.parametrize("trap", TRAPS, ids=list(TRAPS))
def test_a_node_of_another_user_is_never_watched(run, private_ns, trap):
    """Another local user's fake node 1: neither the board user's watcher nor root's draws
    its screen or types to it; where the real node is there to watch, they watch it, and
    where they cannot tell the two apart they ask."""
    enter, board, seen = private_ns
    t = TRAPS[trap]
    for step in t["trap"]:
        in_ns(enter, OTHER_UID, "sh", "-c", step)
    log = os.path.join(board.root, "fake.log")
    fake = subprocess.Popen(enter + as_user(OTHER_UID) + [
        "/usr/bin/python3", "-c", FAKE_NODE, t["fake"].format(tag=board_tag(board.root)), log],
        stdout=subprocess.PIPE)
    try:
        assert fake.stdout.readline() == b"ready\n"
        board_env = {"QSCAN_WATCH_DIR": "",
                     "XDG_RUNTIME_DIR": f"/run/user/{BOARD_UID}" if t["board_xdg"] else ""}
        door = call(run, board, env=dict(board_env), wrap=enter + as_user(BOARD_UID))
        real_dir = (f"/run/user/{BOARD_UID}/quillscan" if t["board_xdg"]
                    else f"/tmp/quillscan-{BOARD_UID}")
        if "door_note" in t:
            door.wait(lambda: t["door_note"].encode() in door.stderr, what="the door's note")
        else:
            socket_in(door, seen(real_dir))
            assert door.stderr == b""
        root_env = {"QSCAN_WATCH_DIR": "", "XDG_RUNTIME_DIR": ""}
        for uid, env in ((BOARD_UID, board_env), (0, root_env)):
            w = run(["--watch", "1"], "/", env=dict(env),
                    wrap=enter + (as_user(uid) if uid else []))
            why = t.get("root_why") if uid == 0 else None
            if why is None and "door_note" not in t:
                w.wait(lambda w=w: "Jane Doe" in w.local, what="the real node's screen")
                w.key_local("x\x1dq")
                assert w.exit_code(timeout=5) == 0
            else:
                assert w.exit_code() == 1
                assert (why or t["why"]).encode() in w.local_raw
            assert b"FAKE" not in w.local_raw
            if why:  # the real one is then watched by its path, as the question lists it
                real = node_sock(door, watch_dir=real_dir)
                assert f"\n  {real}  Lanternfish Harbour".encode() in w.local_raw.replace(
                    b"\r", b"")
                w = run(["--watch", real], "/", env=dict(env), wrap=enter)
                w.wait(lambda w=w: "Jane Doe" in w.local, what="the real node by its path")
                w.key_local("\x1dq")
                assert w.exit_code(timeout=5) == 0
            listing = run(["--watch"], "/", local="pipe", env=dict(env),
                          wrap=enter + (as_user(uid) if uid else []))
            assert listing.exit_code() == 0
            assert b"Mallory" not in listing.stdout or uid == 0 and "root_why" in t
            if uid == 0 and "root_why" in t:  # both listed, each with its owner
                assert f", uid {OTHER_UID}".encode() in listing.stdout
                assert f", uid {BOARD_UID}".encode() in listing.stdout
            if "why" in t and (uid == 0 or "door_note" in t):  # where it looks
                assert t["why"].encode() in listing.stderr
        fake_got = open(log).read() if os.path.exists(log) else ""
        assert "'A" not in fake_got and "K" not in fake_got
    finally:
        fake.kill()
        fake.wait()


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for other users and a namespace")
def test_the_door_falls_back_from_a_shared_directory_and_watchers_past_an_ended_run(
        run, private_ns):
    """/run/quillscan open to all: the board user's door goes on to /tmp/quillscan-UID; root's
    watcher passes over its own directory's socket of a run that ended to the live node."""
    enter, board, seen = private_ns
    in_ns(enter, 0, "mkdir", "-m", "777", "/run/quillscan")
    in_ns(enter, 0, "mkdir", "-m", "700", "/tmp/quillscan-0")
    in_ns(enter, 0, "/usr/bin/python3", "-c", "import socket; socket.socket(socket.AF_UNIX)"
          f".bind('/tmp/quillscan-0/node1.{board_tag(board.root)}.sock')")
    door = call(run, board, env={"QSCAN_WATCH_DIR": "", "XDG_RUNTIME_DIR": ""},
                wrap=enter + as_user(BOARD_UID))
    socket_in(door, seen(f"/tmp/quillscan-{BOARD_UID}"))
    assert door.stderr == b""
    w = run(["--watch", "1"], "/", env={"QSCAN_WATCH_DIR": "", "XDG_RUNTIME_DIR": ""},
            wrap=enter)
    w.wait(lambda: "Jane Doe" in w.local, what="the live node's screen")
    w.key_local("\x1dq")
    assert w.exit_code(timeout=5) == 0


def silent_listener(path, fill=False):
    """A socket that is listened on and never accepted from; fill: its queue full, so that
    one more connection would wait for ever."""
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(path)
    sock.listen(0 if fill else 16)
    held = [sock]
    while fill:
        c = socket.socket(socket.AF_UNIX)
        c.setblocking(False)
        try:
            c.connect(path)
        except BlockingIOError:
            c.close()
            break
        held.append(c)
    return held


def test_silent_and_stuck_sockets_hold_the_watcher_up_no_longer_than_its_bound(run, short_dir):
    """A listener whose queue is full and ten that never answer: the list and an attach each
    answer within 3 s and say which socket failed them."""
    watch_dir = os.path.join(short_dir, "w")
    os.mkdir(watch_dir, 0o700)
    held = silent_listener(os.path.join(watch_dir, "node1.sock"), fill=True)
    for node in range(2, 12):
        held += silent_listener(os.path.join(watch_dir, f"node{node}.x-00000000.sock"))
    env = {"QSCAN_WATCH_DIR": watch_dir}
    for args, message in ((["--watch"], b"node2.x-00000000.sock did not answer within 2 s"),
                          (["--watch", "1"], b"node1.sock did not answer within 2 s")):
        started = time.monotonic()
        w = run(args, "/", local="pipe", env=env)
        assert w.exit_code(timeout=10) == (0 if len(args) == 1 else 1)
        assert time.monotonic() - started < 3
        assert message in w.stderr
    for sock in held:
        sock.close()


def test_the_text_of_a_refusal_reaches_the_terminal_printable(run, short_dir):
    """A server's refusal with terminal controls in it (a title, the alternate screen)."""
    watch_dir = os.path.join(short_dir, "w")
    os.mkdir(watch_dir, 0o700)
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(os.path.join(watch_dir, "node1.sock"))
    listener.listen(8)
    text = b"no \x1b]0;pwned\x07\x1b[?1049h\x9bway"
    refusal = b"R" + len(text).to_bytes(2, "little") + text

    def serve():
        for _ in range(3):
            conn, _ = listener.accept()
            conn.sendall(refusal)
            conn.close()

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    env = {"QSCAN_WATCH_DIR": watch_dir}
    w = run(["--watch", "1"], "/", local="pipe", env=env)
    assert w.exit_code() == 1
    assert b"node 1 refused: no ?]0;pwned??[?1049h?way\n" in w.stderr
    listing = run(["--watch"], "/", local="pipe", env=env)
    assert listing.exit_code() == 0
    assert b"refused: no ?]0;pwned??[?1049h?way\n" in listing.stderr
    listener.close()


def test_connections_that_never_say_hello_are_closed(run, board):
    """Eight connections that say nothing hold the watchers' places only for a while: each is
    closed within a few seconds, and then a watcher attaches."""
    door = call(run, board)
    path = socket_in(door, door.watch_dir)
    silent = []
    for _ in range(8):
        sock = socket.socket(socket.AF_UNIX)
        sock.connect(path)
        sock.settimeout(DEFAULT_TIMEOUT)
        silent.append(sock)
    for sock in silent:
        assert sock.recv(100) == b""  # closed by the door, nothing said
        sock.close()
    w = run(["--watch", "1"], door.cwd, env={"QSCAN_WATCH_DIR": door.watch_dir})
    w.wait(lambda: PROMPT in w.local, what="the door's screen at the ninth watcher")
    lookup(door, w.key_local)
