"""The call log that QSCAN_LOG asks for: one whole line per event (start, each lookup, the end
and its reason), from nodes that run at once into one file; no log unless asked for."""

import contextlib
import os
import re
import shutil
import signal
import socket
import subprocess

import pytest

from fault_support import seconds_to_exit, send_signal


LINE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d qscan\[(\d+)\] node (\d+): (.*)$')
SPEED = 40


def read_log(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert text.endswith("\n")
    events = {}
    for line in text.splitlines():
        m = LINE.match(line)
        assert m, f"not a whole log line: {line!r}"
        events.setdefault(int(m.group(2)), []).append(m.group(3))
    return events


def start_node(run, board, node, log, **kw):
    board.write_dorinfo(node=str(node), caller=f"Caller Number{node}")
    return run([".", str(node), "50"], board.root, line="fd", env={"QSCAN_LOG": log}, **kw)


def test_nodes_at_once_write_whole_lines_with_lookups_and_end_reasons(run, board, short_dir):
    log = os.path.join(short_dir, "calls.log")
    doors = {n: start_node(run, board, n, log) for n in (1, 2, 3)}
    for door in doors.values():
        door.wait_prompt("caller")
    for round_ in range(1, 4):
        for door in doors.values():
            door.key_caller("john smith\r" if round_ % 2 else "nobody\r")
        for door in doors.values():
            door.wait_prompt("caller", count=round_ + 1)
    doors[1].key_caller("\r")
    doors[2].hang_up()
    doors[3].proc.send_signal(signal.SIGTERM)
    for door in doors.values():
        assert door.exit_code() == 0

    events = read_log(log)
    assert sorted(events) == [1, 2, 3]
    for node, lines in events.items():
        drop = re.escape(board.path(f"Temp{node}", "DORINFO1.DEF"))
        assert re.fullmatch(rf'start caller="Caller Number{node}" line="FOSSIL_COM1=fd:\d+" '
                            rf'speed=38400 emulation=ANSI charset=cp437 drop="{drop}"',
                            lines[0]), lines[0]
        assert lines[1:4] == ['lookup name="john smith" found', 'lookup name="nobody" not found',
                              'lookup name="john smith" found']
        assert len(lines) == 5
    reasons = {n: re.fullmatch(r'end reason="([^"]*)" exit=(\d+) time=\d\d:\d\d:\d\d',
                               lines[4]).groups() for n, lines in events.items()}
    assert reasons == {1: ("empty answer", "0"), 2: ("lost carrier", "0"),
                       3: ("hang-up signal", "0")}


def test_timeouts_and_runtime_errors_name_their_reason(run, board, short_dir):
    log = os.path.join(short_dir, "calls.log")
    idle = start_node(run, board, 1, log, faketime=SPEED)
    idle.wait_prompt("caller")
    idle.key_caller("j")  # the inactivity watch starts with the first key of an answer
    assert idle.exit_code(60) == 0

    board.write_dorinfo(node="2", minutes=1)
    out_of_time = run([".", "2", "50"], board.root, line="fd", env={"QSCAN_LOG": log},
                      faketime=SPEED)
    out_of_time.wait_prompt("caller")
    out_of_time.key_caller("j")
    assert out_of_time.exit_code(60) == 0

    os.remove(os.path.join(board.data, "Users.Idx"))
    broken = start_node(run, board, 3, log)
    broken.wait_prompt("caller")
    broken.key_caller("john smith\r")
    assert broken.exit_code() == 2

    ends = {n: lines[-1] for n, lines in read_log(log).items()}
    assert ends[1].startswith('end reason="inactivity timeout" exit=0 time=00:03:')
    assert ends[2].startswith('end reason="time used up" exit=0 time=00:01:')
    assert re.fullmatch(r'end reason="Runtime error 2 at [0-9A-F]{4}:[0-9A-F]{4}\." exit=2 '
                        r'time=00:00:0\d', ends[3]), ends[3]


def test_no_log_unless_asked_and_a_log_that_cannot_be_written(run, board, short_dir):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe")
    door.wait_prompt("caller")
    door.key_caller("\r")
    assert door.exit_code() == 0
    assert sorted(os.listdir(short_dir)) == ["board"]

    missing = os.path.join(short_dir, "no", "such", "calls.log")
    door = run([".", "1", "50"], board.root, line="fd", local="pipe",
               env={"QSCAN_LOG": missing})
    door.wait_prompt("caller")
    door.key_caller("nobody\r")
    door.wait_prompt("caller", count=2)
    door.key_caller("\r")
    assert door.exit_code() == 0
    # Said once, with the file and the reason; the call itself goes on.
    assert door.stderr.decode().count("qscan: cannot write the call log") == 1
    assert f"cannot write the call log {missing}: No such file or directory" in door.stderr.decode()


# -- what the log holds ----------------------------------------------------------------------

def syslog_socket(short_dir, name="log.sock"):
    """A datagram socket where the door's syslog lines arrive (QSCAN_SYSLOG_SOCKET)."""
    path = os.path.join(short_dir, name)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    return sock, path


def datagrams(sock):
    out = []
    sock.setblocking(False)
    with contextlib.suppress(BlockingIOError):
        while True:
            out.append(sock.recv(65536))
    return out


def test_names_are_logged_as_utf8_in_a_file_and_over_syslog(run, board, short_dir):
    log = os.path.join(short_dir, "calls.log")
    sock, path = syslog_socket(short_dir)
    for target in (log, "syslog"):
        board.write_dorinfo(caller="björn åström")
        door = run([".", "1", "50"], board.root, line="fd", local="pipe",
                   env={"QSCAN_LOG": target, "QSCAN_SYSLOG_SOCKET": path})
        door.wait_prompt("caller")
        door.key_caller("ålborg bäck\r")
        door.wait_prompt("caller", count=2)
        door.key_caller("\r")
        assert door.exit_code() == 0
        assert door.stderr.decode() == ""
    with open(log, "rb") as f:
        in_file = f.read().decode("utf-8").splitlines()
    over_syslog = [d.decode("utf-8") for d in datagrams(sock)]
    sock.close()
    assert len(in_file) == len(over_syslog) == 3, (in_file, over_syslog)
    for lines in (in_file, over_syslog):
        assert 'start caller="Björn åström" line=' in lines[0], lines
        assert lines[1].endswith('node 1: lookup name="ålborg bäck" not found'), lines
    # The syslog form: facility user, level info, the tag with the process id.
    assert re.fullmatch(r'<14>\w{3} [ \d]\d \d\d:\d\d:\d\d qscan\[\d+\]: node 1: start .*',
                        over_syslog[0]), over_syslog[0]


def test_a_runtime_errors_file_line_is_in_the_log(run, board, short_dir):
    log = os.path.join(short_dir, "calls.log")
    os.remove(os.path.join(board.data, "Users.Idx"))
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe", env={"QSCAN_LOG": log})
    door.wait_prompt("caller")
    door.key_caller("john smith\r")
    assert door.exit_code() == 2
    lines = read_log(log)[1]
    assert lines[-2] == (f'diagnostic text="{board.data}/Users.Idx: No such file or '
                         'directory"'), lines
    assert lines[-1].startswith('end reason="Runtime error 2 at ')


# -- a log that cannot hold the call ---------------------------------------------------------

LOOKUPS = 20


def stalled_fifo(short_dir):
    """A FIFO whose reader holds it open and has stopped reading: full to the brim."""
    path = os.path.join(short_dir, "calls.fifo")
    os.mkfifo(path)
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    with contextlib.suppress(BlockingIOError):
        while True:
            os.write(writer, b"x" * 4096)
    os.close(writer)
    return path, [reader]


def unread_fifo(short_dir):
    path = os.path.join(short_dir, "calls.fifo")
    os.mkfifo(path)
    return path, []


def deaf_syslog(short_dir):
    """A syslog socket whose daemon never reads: its queue soon holds no more."""
    sock, path = syslog_socket(short_dir)
    return path, [sock]


STUCK_LOGS = {"stalled-fifo": stalled_fifo, "fifo-without-reader": unread_fifo,
              "syslog-not-read": deaf_syslog}


@pytest.mark.parametrize("end", ["hang-up", "SIGTERM"])
@pytest.mark.parametrize("kind", sorted(STUCK_LOGS))
def test_a_log_that_takes_nothing_never_holds_the_call(run, board, short_dir, kind, end):
    path, held = STUCK_LOGS[kind](short_dir)
    env = {"QSCAN_LOG": path}
    if kind == "syslog-not-read":
        env = {"QSCAN_LOG": "syslog", "QSCAN_SYSLOG_SOCKET": path}
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="pty", env=env)
    door.wait_prompt("caller")
    for n in range(LOOKUPS):
        door.key_caller("nobody\r")
        door.wait_prompt("caller", count=n + 2)
    if end == "hang-up":
        door.hang_up()
    else:
        send_signal(door, signal.SIGTERM)
    assert seconds_to_exit(door) < 1.0
    assert door.returncode == 0
    assert door.termios_now() == door.termios_before
    if end == "SIGTERM":  # (a pty whose caller hung up has no settings to read)
        assert door.line_termios_now() == door.line_termios_before
    # Said once, after the terminal is back.
    said = bytes(door.local_raw).rsplit(b"\x1b[?25h", 1)[1].decode()
    expected = {"stalled-fifo": f"qscan: the call log {path} dropped a line: it takes nothing "
                                "now (no one reads it)\r\n",
                "fifo-without-reader": f"qscan: cannot write the call log {path}: a FIFO that "
                                       "no process reads\r\n",
                "syslog-not-read": "qscan: the call log syslog dropped a line: it takes "
                                   "nothing now (no one reads it)\r\n"}[kind]
    assert said.count("qscan:") == 1 and expected in said, said
    if kind == "syslog-not-read":
        first = datagrams(held[0])
        assert first and b"node 1: start caller=" in first[0]
    for h in held:
        h.close() if hasattr(h, "close") else os.close(h)


def test_no_syslog_socket_and_a_symbolic_link_are_said_once(run, board, short_dir):
    target = os.path.join(short_dir, "real.log")
    link = os.path.join(short_dir, "calls.log")
    os.symlink(target, link)
    missing = os.path.join(short_dir, "no-such.sock")
    cases = [({"QSCAN_LOG": "syslog", "QSCAN_SYSLOG_SOCKET": missing},
              f"qscan: cannot write the call log syslog: {missing}: No such file or directory"),
             ({"QSCAN_LOG": link}, f"qscan: cannot write the call log {link}: a symbolic link "
                                   "(the call log is never written through one)")]
    for env, said in cases:
        board.write_dorinfo()
        door = run([".", "1", "50"], board.root, line="fd", local="pipe", env=env)
        door.wait_prompt("caller")
        door.key_caller("nobody\r")
        door.wait_prompt("caller", count=2)
        door.key_caller("\r")
        assert door.exit_code() == 0
        assert door.stderr.decode() == said + "\n"
    assert not os.path.exists(target)


FULL_FS = """
mount -t tmpfs -o size=4k qscan-log "$QS_DIR" || exit 97
head -c "$QS_FILL" /dev/zero | tr '\\0' 'x' > "$QS_DIR/calls.log"
printf '\\n' >> "$QS_DIR/calls.log"
"$@"
rc=$?
cp "$QS_DIR/calls.log" "$QS_COPY"
exit $rc
"""


def test_a_full_file_system_leaves_whole_lines_only(run, board, short_dir):
    unshare = shutil.which("unshare")
    if not unshare or subprocess.run([unshare, "-m", "mount", "-t", "tmpfs", "none", "/mnt"],
                                     capture_output=True).returncode != 0:
        pytest.skip("no mount namespace here (unshare -m needs root)")
    mounted = os.path.join(short_dir, "full")
    os.mkdir(mounted)
    copy = os.path.join(short_dir, "calls.copy")
    # One page of 4096 bytes: the file leaves room for a line or two, then none.
    env = {"QSCAN_LOG": os.path.join(mounted, "calls.log"), "QS_DIR": mounted,
           "QS_COPY": copy, "QS_FILL": str(4096 - 200 - 1)}
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe", env=env,
               wrap=[unshare, "-m", "sh", "-c", FULL_FS, "sh"])
    door.wait_prompt("caller")
    for n in range(5):
        door.key_caller("nobody\r")
        door.wait_prompt("caller", count=n + 2)
    door.key_caller("\r")
    assert door.exit_code() == 0
    with open(copy, "rb") as f:
        text = f.read()
    assert text.endswith(b"\n")
    lines = text.decode().splitlines()[1:]
    assert lines, "no line fitted"
    for line in lines:
        assert LINE.match(line), lines
    assert door.stderr.decode().count("dropped a line: No space left on device") == 1, \
        door.stderr
