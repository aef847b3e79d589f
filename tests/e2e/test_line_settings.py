"""The caller's line as FOSSIL_COM<n> names it, seen by the sysop: a setting that reaches no line
is a failed start (exit 1) that says why on the local screen and on standard error, never on
the caller's line; a regular file
is no line and is never written; a host name whose name service never answers cannot hold a
signal; only the port the drop file names decides whether the line is on standard input and
output; and with standard error on the caller's socket the caller sees nothing of the report."""

import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

from fault_support import seconds_to_exit, send_signal
from harness import DEFAULT_TIMEOUT, PROMPT, QSCAN, launch
from test_other_drop_files import door32_lines, write_drop

HANGUP_WITHIN = 0.5  # a hang-up ends every wait at once: well under the driver's wait of 1 s
NOT_A_LINE = "not a socket, terminal, pipe or character device"
NO_LINE = " \u25a0 No line on port 1, aborting ..."


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]  # nothing listens there once closed


def regular_file(tmp_path):
    path = tmp_path / "not-a-line.txt"
    path.write_bytes(b"the board's notes\n" * 50)
    return path


def opened_as_fd_7(path):
    """A wrap that hands the door the file as descriptor 7, open for reading and writing."""
    return ["/bin/sh", "-c", f'exec "$@" 7<>{shlex.quote(str(path))}', "sh"]


# Each: the setting (None: unset) and the diagnostic after "qscan: ". PORT is a closed port,
# FILE a regular file. (A setting the door cannot read at all ends the start instead:
# test_settings_checked.py.)
BAD_SETTINGS = [
    (None, "FOSSIL_COM1 is not set"),
    ("tcp:127.0.0.1:PORT", "FOSSIL_COM1=tcp:127.0.0.1:PORT: Connection refused"),
    ("telnet:/nonexistent/ttyS9", "FOSSIL_COM1=telnet:/nonexistent/ttyS9: No such file or "
                                  "directory"),
    ("fd:99", "FOSSIL_COM1=fd:99: Bad file descriptor"),
    ("FILE", "FOSSIL_COM1=FILE: " + NOT_A_LINE),
    ("fd:7", "FOSSIL_COM1=fd:7: " + NOT_A_LINE),
]


@pytest.mark.parametrize("value,diagnostic", BAD_SETTINGS,
                         ids=["unset", "refused", "no-device", "closed-fd", "file-by-path",
                              "file-by-fd"])
def test_a_setting_that_reaches_no_line_says_why(run, board, tmp_path, value, diagnostic):
    board.write_dorinfo()
    port, path = closed_port(), regular_file(tmp_path)
    before = path.read_bytes()
    env = {}
    if value is not None:
        env["FOSSIL_COM1"] = value.replace("PORT", str(port)).replace("FILE", str(path))
    diagnostic = "qscan: " + diagnostic.replace("PORT", str(port)).replace("FILE", str(path))
    # The caller's socket is handed down too, under a descriptor the setting does not name.
    door = run([".", "1", "50"], board.root, line="unnamed-fd", prepare=lambda fd: None,
               env=env, wrap=opened_as_fd_7(path) if value == "fd:7" else None)
    # No lost carrier: a start that failed (exit 1, as it was 0 before a line that cannot be
    # reached counted as a failure).
    door.wait_local(NO_LINE.strip())
    assert door.exit_code() == 1
    rows = [door.local.row(y) for y in range(1, 26)]
    # On the local screen, between the report's lines (a long line goes on in the next row).
    viewing = [r.rstrip() for r in rows].index(" \u25a0 Viewing of real names requires s50.")
    aborting = [r.rstrip() for r in rows].index(NO_LINE)
    assert "".join(rows[viewing + 1:aborting]).rstrip() == diagnostic, rows
    assert "Lost Carrier" not in "".join(rows)
    # On standard error, once the terminal is back (after the last frame).
    after_screen = bytes(door.local_raw).rsplit(b"\x1b[?25h", 1)[1]
    assert after_screen.count(diagnostic.encode()) == 1, after_screen
    assert door.termios_now() == door.termios_before
    assert bytes(door.wire) == b""
    assert path.read_bytes() == before


def ends_as_a_failed_start(door):
    """Without a screen too the missing line ends the start within seconds, with exit 1."""
    assert seconds_to_exit(door) < 5
    assert door.returncode == 1
    assert NO_LINE.strip() in door.stdout.decode()


def test_diagnostic_goes_to_standard_error_without_a_terminal(run, board):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, local="pipe", env={"FOSSIL_COM1": "fd:99"})
    ends_as_a_failed_start(door)
    assert door.stderr.decode() == "qscan: FOSSIL_COM1=fd:99: Bad file descriptor\n"


def test_a_regular_file_on_standard_output_is_no_stdio_line(run, board, tmp_path):
    board.write_dorinfo()
    path = regular_file(tmp_path)
    before = path.read_bytes()
    wrap = ["/bin/sh", "-c", f'exec "$@" >>{shlex.quote(str(path))}', "sh"]
    door = run([".", "1", "50"], board.root, local="pipe", env={"FOSSIL_COM1": "stdio"},
               wrap=wrap)
    assert seconds_to_exit(door) < 5
    assert door.returncode == 1
    assert f"qscan: FOSSIL_COM1=stdio: {NOT_A_LINE}\n" in door.stderr.decode()
    # The door's own plain text may follow the board's notes; the caller's screens never.
    assert path.read_bytes().startswith(before)
    assert PROMPT.encode() not in path.read_bytes()[len(before):]


# -- a name service that never answers -------------------------------------------------------

BLACKHOLE = """
ip link set lo up || exit 97
printf 'nameserver 127.0.0.1\\noptions timeout:30 attempts:3\\n' > "$QS_RESOLV"
mount --bind "$QS_RESOLV" /etc/resolv.conf || exit 97
"$QS_PYTHON" -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
open("'"$QS_READY"'", "w").close()
time.sleep(40)  # reads nothing, answers nothing
' &
while [ ! -e "$QS_READY" ]; do sleep 0.02; done
exec "$@"
"""


def blackhole_wrap(tmp_path):
    """Runs the door in a network and mount namespace of its own whose name server takes
    every question and never answers; skips where the sandbox cannot make one."""
    unshare = shutil.which("unshare")
    if not unshare or not shutil.which("ip"):
        pytest.skip("unshare and ip (util-linux, iproute2) are needed")
    probe = subprocess.run([unshare, "-rnm", "sh", "-c", "ip link set lo up && "
                            "mount --bind /dev/null /etc/hosts"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("no network and mount namespace here: " + probe.stderr.decode().strip())
    os.environ["QS_RESOLV"] = str(tmp_path / "resolv.conf")
    os.environ["QS_READY"] = str(tmp_path / "ready")
    os.environ["QS_PYTHON"] = sys.executable
    return [unshare, "-rnm", "sh", "-c", BLACKHOLE, "sh"]


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_a_name_that_never_resolves_holds_no_signal(run, board, tmp_path, sig):
    board.write_dorinfo()
    wrap = blackhole_wrap(tmp_path)
    door = run([".", "1", "50"], board.root, wrap=wrap,
               env={"FOSSIL_COM1": "tcp:caller.blackhole.test:23"})
    door.wait_local("Initializing Fossil Communications Driver")
    door.pump(1.0)  # well inside the look-up
    assert door.proc.poll() is None
    send_signal(door, sig)
    took = seconds_to_exit(door)
    print(f"ended {took:.3f} s after the signal")
    # The driver's wait that follows the look-up ends at once on the hang-up too (it took a
    # second of its own).
    assert took < HANGUP_WITHIN
    assert door.termios_now() == door.termios_before


def test_a_name_that_never_resolves_is_given_up_in_bounded_time(run, board, tmp_path):
    board.write_dorinfo()
    wrap = blackhole_wrap(tmp_path)
    started = time.monotonic()
    door = run([".", "1", "50"], board.root, wrap=wrap,
               env={"FOSSIL_COM1": "tcp:caller.blackhole.test:23"})
    door.wait_local(NO_LINE.strip(), timeout=20)
    assert time.monotonic() - started < 16
    assert door.exit_code() == 1
    screen = "".join(door.local.row(y) for y in range(1, 26))
    assert ("qscan: FOSSIL_COM1=tcp:caller.blackhole.test:23: no answer from the name service "
            "in time") in screen


# -- which port decides -------------------------------------------------------------------------


def test_another_ports_stdio_setting_leaves_the_local_screen_and_keys(run, board):
    # COM2's setting names standard input and output; the call is on COM1 (a socket).
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", env={"FOSSIL_COM2": "stdio"})
    door.wait_prompt("local")
    door.wait_prompt("caller")
    # The start-up report is on the local screen, as on any call.
    assert "Reading user information from .\\Temp1\\DorInfo1.Def." in door.local.text()
    door.key_local("john smith\r")
    door.wait_local("User Information for JOHN SMITH ...")
    door.wait_caller("User Information for JOHN SMITH ...")
    door.wait_prompt("local", count=2)
    door.key_local("\r")
    assert door.exit_code() == 0
    assert door.termios_now() == door.termios_before
    assert b"Operating under" not in door.caller_raw


def test_another_ports_stdio_setting_leaves_the_report_on_standard_output(run, board):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe",
               env={"FOSSIL_COM2": "stdio"})
    door.wait_prompt("caller")
    door.key_caller("\r")
    assert door.exit_code() == 0
    assert "Reading user information from" in door.stdout.decode()
    assert door.stderr.decode() == ""


# -- standard error on the caller's socket ----------------------------------------------------


@pytest.mark.parametrize("value", ["stdio", "fd:0", "fd:1"])
def test_standard_error_on_the_callers_socket_carries_no_report(run, board, value):
    board.write_dorinfo()
    wrap = ["/bin/sh", "-c", 'exec "$@" 2>&1', "sh"]
    door = run([".", "1", "50"], board.root, line="stdio", env={"FOSSIL_COM1": value},
               wrap=wrap)
    door.wait_prompt("caller")
    door.key_caller("\r")
    assert door.exit_code() == 0
    for report in (b"Operating under", b"Reading user information", b"Using Quillscan",
                   board.root.encode(), b"qscan:"):
        assert report not in door.caller_raw, bytes(door.caller_raw)


ONTO_STDOUT = """
import os, sys
fd = int(open(sys.argv[1]).read())
os.dup2(fd, 1)
os.dup2(fd, 2)
os.execv(sys.argv[2], sys.argv[2:])
"""


def test_a_door32_handle_on_standard_output_carries_no_report(run, board, tmp_path):
    # No FOSSIL_COM is set; DOOR32.SYS names the caller's socket, which is standard output and
    # standard error as well (a board that runs its doors on the caller's socket).
    handle_file = tmp_path / "handle"

    def prepare(fd):
        write_drop(board, "DOOR32.SYS", door32_lines(2, fd, speed=57600))
        handle_file.write_text(str(fd))

    door = run([".", "1", "50"], board.root, line="telnet-unnamed-fd", local="pipe",
               prepare=prepare, wrap=[sys.executable, "-c", ONTO_STDOUT, str(handle_file)])
    door.wait_prompt("caller")
    door.key_caller("\r")
    assert door.exit_code() == 0
    assert b"JOHN SMITH" not in door.caller_raw  # (no lookup: the empty answer ends the call)
    for report in (b"Operating under", b"Reading user information", board.root.encode()):
        assert report not in door.caller_raw, bytes(door.caller_raw)


# -- nothing for the sysop on an internet socket ----------------------------------------------


def inetd_call(board, env, stderr="tcp", typed=b""):
    """Runs the door as inetd does: a caller's TCP connection on descriptors 0 and 1, and on 2
    as well (xinetd) or a Unix socket there (the journal); the caller types ahead what typed
    holds. Returns (exit code, what the caller received, what the journal received)."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname())
        server, _ = listener.accept()
    journal, journal_end = socket.socketpair()
    environ = launch.door_environment()
    environ.update(env)
    proc = subprocess.Popen([QSCAN, ".", "1", "50"], cwd=board.root, env=environ, stdin=server,
                            stdout=server, stderr=server if stderr == "tcp" else journal_end,
                            start_new_session=True)
    server.close()
    journal_end.close()
    caller.sendall(typed)
    try:
        code = proc.wait(timeout=DEFAULT_TIMEOUT)
    finally:
        proc.kill()
    received = {}
    for name, sock in (("caller", caller), ("journal", journal)):
        sock.settimeout(DEFAULT_TIMEOUT)
        data = b""
        while chunk := sock.recv(65536):
            data += chunk
        received[name] = data
        sock.close()
    return code, received["caller"], received["journal"]


@pytest.mark.parametrize("setting", ["telnet:stdoi", None], ids=["mistyped", "unset"])
@pytest.mark.parametrize("stderr", ["tcp", "unix"])
def test_an_inetd_door_without_its_line_tells_the_caller_nothing(
        board, short_dir, setting, stderr):
    board.write_dorinfo()
    log = os.path.join(short_dir, "calls.log")
    env = {"QSCAN_LOG": log}
    if setting:
        env["FOSSIL_COM1"] = setting
    code, caller, journal = inetd_call(board, env, stderr)
    assert code == 1
    assert caller == b""
    said = ("FOSSIL_COM1=telnet:stdoi: unknown form" if setting else "FOSSIL_COM1 is not set")
    # A Unix socket (the journal) still gets the sysop's text, the report with it.
    if stderr == "unix":
        assert f"qscan: {said}\n".encode() in journal, journal
        assert b"No line on port 1, aborting ..." in journal
    with open(log, encoding="utf-8") as f:
        lines = [line.split(": ", 1)[1] for line in f.read().splitlines()]
    shown = f"FOSSIL_COM1={setting or '(not set)'}"
    assert lines[0].startswith(f'start caller="Jane Doe" line="{shown}" ')
    assert lines[1] == f'diagnostic text="{said}"'
    assert re.fullmatch(rf'end reason="no line" line="{re.escape(shown)}" '
                        rf'error="{"unknown form" if setting else "not set"}" exit=1 '
                        r'time=00:00:0\d', lines[2]), lines[2]


def test_an_xinetd_doors_runtime_error_names_its_file_in_the_log(board, short_dir):
    board.write_dorinfo()
    os.remove(os.path.join(board.data, "Users.Idx"))
    log = os.path.join(short_dir, "calls.log")
    code, caller, _ = inetd_call(board, {"QSCAN_LOG": log, "FOSSIL_COM1": "telnet:stdio"},
                                 typed=b"john smith\r")
    assert code == 2
    assert PROMPT.encode() in caller
    assert b"qscan:" not in caller and b"Runtime error" not in caller
    with open(log, encoding="utf-8") as f:
        lines = [line.split(": ", 1)[1] for line in f.read().splitlines()]
    assert lines[-2] == (f'diagnostic text="{board.data}/Users.Idx: No such file or '
                         'directory"'), lines
    assert lines[-1].startswith('end reason="Runtime error 2 at ')


def test_a_failed_start_with_its_output_in_a_file_says_why_there(short_dir):
    out = os.path.join(short_dir, "out")
    environ = launch.door_environment()
    environ["FOSSIL_COM1"] = "stdio"
    proc = subprocess.run(["/bin/sh", "-c", f'exec "$@" >{shlex.quote(out)} 2>&1', "sh", QSCAN,
                           "/nonexistent", "1", "50"], cwd=short_dir, env=environ,
                          stdin=subprocess.DEVNULL, timeout=DEFAULT_TIMEOUT)
    assert proc.returncode == 1
    with open(out, encoding="utf-8") as f:
        assert "/nonexistent\\Config.Tg was not found, aborting ..." in f.read()


# -- control bytes in settings and board files ----------------------------------------------

OSC = "\x1b]0;owned\x07"


def osc_case(kind, board, short_dir):
    """The environment for one setting with an OSC in it; what stands for it when shown."""
    env = {}
    if kind == "FOSSIL_COM1":
        env["FOSSIL_COM1"] = f"tcp:{OSC}:1"
    elif kind == "QSCAN_LOG":
        env["QSCAN_LOG"] = os.path.join(short_dir, "no", OSC, "calls.log")
    elif kind == "QSCAN_WATCH_DIR":
        env["QSCAN_WATCH_DIR"] = os.path.join("/proc/version", OSC)
    else:  # the data path in Config.Tg names a directory that is not there
        board.set_data_path(OSC + "\\")
    return env


@pytest.mark.parametrize("kind", ["FOSSIL_COM1", "QSCAN_LOG", "QSCAN_WATCH_DIR", "Config.Tg"])
def test_control_bytes_in_a_diagnostic_never_reach_a_terminal(run, board, short_dir, kind):
    board.write_dorinfo()
    env = osc_case(kind, board, short_dir)
    log = os.path.join(short_dir, "calls.log")
    env.setdefault("QSCAN_LOG", log)
    line = None if kind == "FOSSIL_COM1" else "fd"
    door = run([".", "1", "50"], board.root, line=line, env=env)
    if line:  # a lookup fails on a data path that is not there; an empty answer ends a call
        door.wait_prompt("caller")
        door.key_caller("john smith\r" if kind == "Config.Tg" else "\r")
    door.exit_code()
    raw = bytes(door.local_raw)
    assert b"\x1b]" not in raw and b"\x07" not in raw
    # Shown with '?' for each control byte on standard error, after the screen.
    after_screen = raw.rsplit(b"\x1b[?25h", 1)[1].decode()
    assert "?]0;owned?" in after_screen, after_screen
    if kind != "QSCAN_LOG":
        with open(log, encoding="utf-8") as f:
            text = f.read()
        assert "?]0;owned?" in text and "\x1b" not in text, text
