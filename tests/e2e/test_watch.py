"""Watching a node: qscan --watch N on the sysop's pty shows the local screen of a door that runs
with no terminal (or with one), live, takes keys for it, and lets go again; qscan --watch lists
the nodes. The watcher's pty is read through pyte like the door's own terminal."""

import fcntl
import os
import shutil
import re
import socket
import struct
import termios

import pytest

from harness import DEFAULT_TIMEOUT, PROMPT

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


def call(run, board, local="pipe", node=1, caller="Jane Doe", watch_dir=None, **kw):
    """A remote call on an inherited socket; local "pipe" means no terminal at all."""
    board.write_dorinfo(node=str(node), caller=caller)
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


def watch(run, door, node=1, **kw):
    """qscan --watch node on a pty of its own, once it shows the door's screen."""
    socket_up(door, os.path.join(door.watch_dir, f"node{node}.sock"))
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
    w = watch(run, door)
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
    sock.connect(os.path.join(door.watch_dir, "node1.sock"))
    sock.sendall(WATCH_ATTACH)
    sock.settimeout(DEFAULT_TIMEOUT)
    return sock


def test_stalled_watcher_holds_up_nothing(run, board):
    """A watcher that stops reading while far more than its bound is drawn: the call goes on,
    a reading watcher sees every screen, and once the stalled one reads again it is brought up
    to the screen as it is now (part of its output was dropped on the way)."""
    door = call(run, board)
    socket_up(door, os.path.join(door.watch_dir, "node1.sock"))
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

    def catch_up():
        # Both watchers take what is there: the reader may still be frames behind.
        w.pump(0)
        reader.setblocking(False)
        try:
            pump_reader()
        except BlockingIOError:
            pass
        finally:
            reader.setblocking(True)
        return w.local.text() == reader_view.text()

    door.wait(catch_up, what="the reading watchers alike")
    view, got = FrameView(), 0
    while view.text() != w.local.text():
        data = stalled.recv(65536)
        assert data, "the door closed the stalled watcher"
        got += len(data)
        view.feed(data)
    assert got < read[0] / 2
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
    path = os.path.join(busy.watch_dir, "node1.sock")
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
    socket_up(door, os.path.join(door.watch_dir, "node3.sock"))
    listing = run(["--watch"], door.cwd, local="pipe", env={"QSCAN_WATCH_DIR": door.watch_dir})
    assert listing.exit_code() == 0
    lines = listing.stdout.decode().splitlines()
    assert lines[0].split() == ["Node", "Caller", "Time", "left", "Idle"]
    assert lines[1].split() == ["3", "Ada", "Lovelace", "60:00", "0:00"]
    empty = run(["--watch"], door.cwd, local="pipe", env={"QSCAN_WATCH_DIR": short_dir})
    assert empty.exit_code() == 0
    assert empty.stdout == b"No node is running.\n"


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
    watch_dir = os.path.join(short_dir, "w")
    os.mkdir(watch_dir, 0o700)
    dead = socket.socket(socket.AF_UNIX)
    dead.bind(os.path.join(watch_dir, "node1.sock"))
    dead.close()  # the socket file of a door that died
    first = call(run, board, watch_dir=watch_dir)
    socket_up(first, os.path.join(watch_dir, "node1.sock"))
    assert first.stderr == b""
    other = type(board)(os.path.join(short_dir, "second"))
    second = call(run, other, caller="Bob Other", watch_dir=watch_dir)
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
    socket_up(made, os.path.join(watch_dir, "node1.sock"))
    assert os.stat(watch_dir).st_mode & 0o777 == 0o700
    assert os.stat(os.path.join(watch_dir, "node1.sock")).st_mode & 0o777 == 0o600


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to run a watcher as another user")
@pytest.mark.parametrize("opened, message", [
    (False, b"Permission denied"),
    (True, b"refused: node is watched only by its own user or root"),
])
def test_watcher_of_another_user_is_refused(run, board, opened, message):
    """As nobody: the directory and socket modes keep it out; with them opened up, the door's
    check of the peer's credentials still does."""
    door = call(run, board)
    socket_up(door, os.path.join(door.watch_dir, "node1.sock"))
    if opened:
        os.chmod(door.watch_dir, 0o777)
        os.chmod(os.path.join(door.watch_dir, "node1.sock"), 0o777)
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
        socket_up(door, os.path.join(theirs, "node1.sock"))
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
