"""What a caller, a watcher or the sysop's own setting can still do to a node: keys pasted at a
watcher while the caller reads nothing, a caller who never stops sending, the syslog daemon
restarted in the middle of a call, an escape sequence from the sysop's keyboard that comes in
two parts, type-ahead in the character set probe's wait that ends on an ESC, and the sysop's own
terminal named as the caller's line."""

import os
import select
import socket
import threading
import time

import pytest

from fault_support import answer_rows, small_socket_buffers, stop_reading, wait_stalled
from harness import PROMPT, strip_sgr
from test_call_log import datagrams, syslog_socket
from test_faults_line import sanitized, vm_kb
from test_line_settings import NO_LINE
from test_watch import WATCH_ATTACH, node_sock, socket_up

LOOKUP = b"john smith\r"
INFO = b"User Information for"
# The bounds of the door's peak resident memory under a paste and of its growth (plain build;
# the figures are in bench/README.md), and of the growth under a sanitizer build, whose shadow
# memory and allocator caches come on top (a type-ahead without a bound grows by 20 MB and
# more).
PEAK_KB = 16 * 1024
GROWTH_KB = 1024
SANITIZED_GROWTH_KB = 8 * 1024
# Lookups typed by a caller who reads none of them: more screens than the socket and the door's
# queue hold, so that the door waits for room to send.
STALLED_LOOKUPS = 30
PASTE_WITHIN = 60  # seconds for the door to take a paste of 20 MB


def at_prompt(door):
    door.wait_prompt("caller")


def answered(door, count, timeout=None):
    """Waits until the caller has been shown count user screens and the question after them."""
    door.wait(lambda: door.caller_raw.count(INFO) >= count
              and door.caller_raw.rfind(PROMPT.encode()) > door.caller_raw.rfind(INFO),
              timeout, f"answer {count}")


def watch_keys(keys):
    """A watcher's message with keys in the PC's form."""
    return b"K" + bytes([len(keys) & 0xFF, len(keys) >> 8]) + keys


# ---------------------------------------------------------------------------------------------
# Keys pasted at a watcher


def paste_at_a_watcher(door, total):
    watcher = socket.socket(socket.AF_UNIX)
    watcher.connect(node_sock(door))
    watcher.sendall(WATCH_ATTACH)  # (and reads none of its frames: the door drops them)
    watcher.settimeout(PASTE_WITHIN)  # a door that stops taking the keys fails here
    message = watch_keys(b"\x00\x48" * 2048)  # Up, in the PC's form
    for _ in range(0, total, len(message)):
        watcher.sendall(message)
    return watcher


def paste_at_the_keyboard(door, total):
    os.set_blocking(door.master, False)
    view = memoryview(b"\x1b[A" * (total // 3))  # Up, as xterm sends it
    deadline = time.monotonic() + PASTE_WITHIN
    while view:
        _, room, _ = select.select([], [door.master], [], max(deadline - time.monotonic(), 0))
        assert room, "the door stopped taking the keys\n" + door.describe()
        try:
            view = view[os.write(door.master, view[:65536]):]
        except BlockingIOError:
            pass
        door.pump(0)
    return None


PASTES = {"watcher": paste_at_a_watcher, "keyboard": paste_at_the_keyboard}


@pytest.mark.parametrize("where", sorted(PASTES))
def test_a_paste_is_bounded_and_the_door_answers_on(run, board, where):
    """The caller stops reading, so the door waits for room to send; meanwhile 20 MB of keys
    are pasted at a watcher or at the sysop's keyboard (Up, which the question ignores). The
    door keeps 4 KiB of them, its memory stays where it was, it says once that keys were
    dropped, and once the caller reads again it answers every lookup at once."""
    board.write_dorinfo()
    # A sanitizer build keeps freed memory in quarantine: kept small, only growth is measured.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = {"ASAN_OPTIONS": (asan + ":" if asan else "") + "quarantine_size_mb=1"}
    local = "pty" if where == "keyboard" else "pipe"
    with small_socket_buffers():
        door = run([".", "1", "50"], board.root, line="fd", local=local, env=env)
    at_prompt(door)
    socket_up(door, node_sock(door))
    pid = door.proc.pid
    before = vm_kb(pid, "VmHWM")
    sock = stop_reading(door)
    for _ in range(STALLED_LOOKUPS):
        sock.sendall(LOOKUP)
    wait_stalled(door, sock)

    total = 20 << 20
    watcher = PASTES[where](door, total)
    peak = vm_kb(pid, "VmHWM")
    print(f"{total >> 20} MB pasted: VmHWM {before} kB at the question, {peak} kB after")
    # The caller reads again: the lookups typed meanwhile, then more, are answered within the
    # usual waits (the keys kept are taken at once).
    door.sock = sock
    answered(door, STALLED_LOOKUPS)
    for n in range(STALLED_LOOKUPS + 1, STALLED_LOOKUPS + 4):
        door.key_caller(LOOKUP)
        answered(door, n, timeout=5)
    if sanitized(pid):
        assert peak - before < SANITIZED_GROWTH_KB
    else:
        assert peak - before < GROWTH_KB and peak < PEAK_KB
    door.key_caller(b"\r")
    assert door.exit_code() == 0
    if watcher:
        watcher.close()
    if where == "keyboard":  # on the terminal, once it is back
        said = bytes(door.local_raw).rsplit(b"\x1b[?25h", 1)[1].decode()
    else:
        said = door.stderr.decode()
    assert said.count("qscan: ") == 1, said
    assert ("qscan: more than 4096 keys came from the keyboard or a watcher before the door "
            "could take them: the rest were dropped") in said


# ---------------------------------------------------------------------------------------------
# A caller who never stops sending


def test_a_caller_who_keeps_sending_leaves_the_node_listed_and_attachable(run, board):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe")
    at_prompt(door)
    socket_up(door, node_sock(door))
    sock = door.sock
    stop = threading.Event()

    def flood():
        chunk = b"a" * 4096
        sock.setblocking(False)
        while not stop.is_set():
            try:
                sock.send(chunk)
            except BlockingIOError:
                time.sleep(0.001)
            except OSError:
                return

    sender = threading.Thread(target=flood, daemon=True)
    sender.start()
    try:
        door.pump(0.5)  # the flood under way
        env = {"QSCAN_WATCH_DIR": door.watch_dir}
        asked = time.monotonic()
        listing = run(["--watch"], door.cwd, local="pipe", env=env)
        while listing.proc.poll() is None:
            door.pump(0.02)
            listing.pump(0.02)
        listing.drain()
        print(f"the watch list in the flood: {time.monotonic() - asked:.2f} s")
        lines = listing.stdout.decode().splitlines()
        assert listing.proc.returncode == 0, (listing.stderr, door.describe())
        assert len(lines) == 2 and lines[1].split()[:3] == ["1", "Jane", "Doe"], \
            (lines, listing.stderr)
        watcher = run(["--watch", "1"], door.cwd, env=env)
        watcher.wait(lambda: (door.pump(0), PROMPT in watcher.local)[1],
                     what="the door's screen at the watcher")
        watcher.key_local("\x1dq")
        assert watcher.exit_code(timeout=5) == 0
    finally:
        stop.set()
        sender.join(5)
    door.hang_up()
    assert door.exit_code() == 0


# ---------------------------------------------------------------------------------------------
# The syslog daemon restarted


def test_syslog_lines_after_the_daemon_restarts_arrive(run, board, short_dir):
    """The daemon goes away (its socket closed and removed) and comes back on the same path:
    the line logged while it is away is lost (said once), the lines after it and the end line
    arrive at the new daemon."""
    sock, path = syslog_socket(short_dir)
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe",
               env={"QSCAN_LOG": "syslog", "QSCAN_SYSLOG_SOCKET": path})
    at_prompt(door)
    first = datagrams(sock)
    assert len(first) == 1 and b"node 1: start caller=" in first[0], first
    sock.close()
    os.remove(path)
    door.key_caller("nobody\r")
    door.wait_prompt("caller", count=2)
    sock, _ = syslog_socket(short_dir)
    for n, name in enumerate(("somebody", "anybody")):
        door.key_caller(name + "\r")
        door.wait_prompt("caller", count=n + 3)
    door.key_caller("\r")
    assert door.exit_code() == 0
    later = [d.decode() for d in datagrams(sock)]
    sock.close()
    assert len(later) == 3, later
    assert later[0].endswith('node 1: lookup name="somebody" not found'), later
    assert later[1].endswith('node 1: lookup name="anybody" not found'), later
    assert 'node 1: end reason="empty answer"' in later[2], later
    said = door.stderr.decode()
    assert said == (f"qscan: the call log syslog dropped a line: {path}: No such file or "
                    "directory\n"), said


# ---------------------------------------------------------------------------------------------
# An escape sequence from the sysop's keyboard in two parts


@pytest.mark.parametrize("first,rest,shown", [
    (b"\x1b[1;", b"5A", "abx"),  # Ctrl-Up: no key for the question
    (b"\x1b[", b"D", "ax"),      # Left: a Backspace
    (b"\x1b[3", b"~", "ax"),     # Delete: a Backspace
], ids=["ctrl-up", "left", "delete"])
def test_a_sequence_from_the_keyboard_is_never_cut_by_a_pause(run, board, first, rest, shown):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd")
    at_prompt(door)
    door.wait_prompt()
    door.key_local(b"ab")
    door.key_local(first)
    end = time.monotonic() + 0.2  # far more than the keyboard's wait for the rest of a sequence
    while time.monotonic() < end:
        door.pump(0.02)
    door.key_local(rest + b"x")
    door.wait(lambda: answer_rows(door.local) and answer_rows(door.local)[0].endswith("x"),
              what="the answer typed")
    assert answer_rows(door.local) == [shown]
    door.key_local(b"\r")
    door.wait_prompt("caller", count=2)
    door.key_local(b"\r")
    assert door.exit_code() == 0


# ---------------------------------------------------------------------------------------------
# Type-ahead in the probe's wait


def test_the_probes_type_ahead_is_never_cut_after_an_esc(run, board):
    """The caller types ahead while the door asks the terminal for its character set: 4095
    bytes that are no key, then Up and two letters. The bound of what the wait keeps (4 KiB)
    falls right behind the ESC; the sequence is still one key."""
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe")
    door.sock.sendall(b"\x00" * 4095 + b"\x1b[Aok")
    at_prompt(door)
    door.wait(lambda: door.caller_raw.rfind(b"ok") > door.caller_raw.rfind(PROMPT.encode()),
              what="the type-ahead in the answer")
    door.pump(0.3)
    echo = strip_sgr(door.caller_raw[door.caller_raw.rfind(PROMPT.encode()):])
    assert echo.endswith(b":ok"), echo
    door.hang_up()
    assert door.exit_code() == 0


# ---------------------------------------------------------------------------------------------
# The sysop's own terminal as the line


# The wraps name the sysop's terminal as the line: by /dev/tty, and as a descriptor opened on
# it. (Its own path, the same device as standard input and output, makes that terminal the
# line, as stdio on a terminal does: the local screen is then not drawn there.)
OWN_TERMINAL = {
    "/dev/tty": ["/bin/sh", "-c", 'FOSSIL_COM1=/dev/tty exec "$@"', "sh"],
    "fd on /dev/tty": ["/bin/sh", "-c", 'FOSSIL_COM1=fd:7 exec "$@" 7<>/dev/tty', "sh"],
}


@pytest.mark.parametrize("named", sorted(OWN_TERMINAL))
def test_the_sysops_own_terminal_is_refused_as_the_line(run, board, named):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, wrap=OWN_TERMINAL[named])
    door.wait_local(NO_LINE.strip())
    assert door.exit_code() == 1
    said = bytes(door.local_raw).rsplit(b"\x1b[?25h", 1)[1].decode()
    setting = "fd:7" if "fd" in named else named
    assert said.count("qscan: ") == 1, said
    assert (f"qscan: FOSSIL_COM1={setting}: the sysop's own terminal (the local screen and keys "
            "are there; a local call needs no FOSSIL_COM1)\r\n") in said, said
    assert PROMPT not in door.local
    assert door.termios_now() == door.termios_before
