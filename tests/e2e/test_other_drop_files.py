"""Boards that write DOOR32.SYS or DOOR.SYS instead of DORINFO1.DEF: the caller's line, names,
level, time and emulation come from the file, with no FOSSIL_COM variable set."""

import glob
import os
import re

import pytest


def door32_lines(comm_type, handle, speed=38400, real_name="Jane Doe", handle_name="JaneD",
                 security=100, minutes=60, emulation=1, node=1):
    return [str(comm_type), str(handle), str(speed), "Mystic 1.12", "7", real_name, handle_name,
            str(security), str(minutes), str(emulation), str(node)]


def doorsys_lines(port="COM0:", speed=0, node=1, name="JANE DOE", security=100, minutes=60,
                  graphics="GR", handle="JaneD"):
    lines = [""] * 52
    lines[0], lines[1], lines[3] = port, str(speed), str(node)
    lines[9], lines[14], lines[18], lines[19] = name, str(security), str(minutes), graphics
    lines[35] = handle
    return lines


def write_drop(board, name, lines, node="1"):
    """Writes the drop file into TempN, taking out the board's DORINFO1.DEF."""
    temp = board.path(f"Temp{node}")
    os.makedirs(temp, exist_ok=True)
    for old in os.listdir(temp):
        os.remove(os.path.join(temp, old))
    with open(os.path.join(temp, name), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def status(door):
    return door.local.row(25)


def look_up_and_leave(door, side):
    key = door.key_caller if side == "caller" else door.key_local
    key("john smith\r")
    door.wait_prompt(side, count=2)
    key("\r")
    assert door.exit_code() == 0


@pytest.mark.parametrize("comm_type,line", [(2, "telnet-unnamed-fd"), (1, "unnamed-fd")])
def test_door32_socket_handed_down_as_a_descriptor(run, board, comm_type, line):
    door = run([".", "1", "50"], board.root, line=line,
               prepare=lambda fd: write_drop(board, "DOOR32.SYS",
                                             door32_lines(comm_type, fd, speed=57600)))
    door.wait_prompt("caller")
    door.wait_prompt()
    assert "Reading user information from .\\Temp1\\Door32.Sys." in door.local.text()
    kind = "telnet/fd" if comm_type == 2 else "fd"
    assert f"({kind}) 5 on port 1, connected at 57600 bps." in door.local.text()
    row = status(door)
    assert "Jane Doe" in row and "JaneD" in row and row[48:53] == "57600" and row[54:58] == "Ansi"
    look_up_and_leave(door, "caller")
    assert "User Information for JOHN SMITH" in door.caller.text()


def test_door32_local_call(run, board):
    write_drop(board, "door32.sys", door32_lines(0, 0, speed=0, emulation=0, minutes=30))
    door = run([".", "1", "50"], board.root)
    door.wait_prompt()
    assert "Reading user information from .\\Temp1\\Door32.Sys." in door.local.text()
    row = status(door)
    assert "Jane Doe" in row and "Local" in row and row[54:58] == "Mono"
    look_up_and_leave(door, "local")


def test_door32_comm_type_names_no_line_when_fossil_com_says_otherwise(run, board):
    # The sysop's own FOSSIL_COM1 wins over the handle in the file: here a handle that is not
    # open, with the real line on the descriptor that FOSSIL_COM1 names.
    write_drop(board, "DOOR32.SYS", door32_lines(2, 250))
    door = run([".", "1", "50"], board.root, line="telnet")
    door.wait_prompt("caller")
    look_up_and_leave(door, "caller")


def test_doorsys_local_and_remote_calls(run, board):
    write_drop(board, "DOOR.SYS", doorsys_lines(graphics="NG", minutes=45))
    door = run([".", "1", "50"], board.root)
    door.wait_prompt()
    assert "Reading user information from .\\Temp1\\Door.Sys." in door.local.text()
    row = status(door)
    assert "JANE DOE" in row and "JaneD" in row and "Local" in row and row[54:58] == "Mono"
    look_up_and_leave(door, "local")

    write_drop(board, "Door.Sys", doorsys_lines(port="COM2:", speed=19200))
    door = run([".", "1", "50"], board.root, line="fd", port=2)
    door.wait_prompt("caller")
    door.wait_local("on port 2, connected at 19200 bps.")
    look_up_and_leave(door, "caller")


def test_dorinfo_comes_first_then_door32_then_doorsys(run, board):
    temp = board.path("Temp1")
    with open(os.path.join(temp, "DOOR.SYS"), "w") as f:
        f.write("\r\n".join(doorsys_lines()) + "\r\n")
    with open(os.path.join(temp, "DOOR32.SYS"), "w") as f:
        f.write("\r\n".join(door32_lines(0, 0)) + "\r\n")
    expected = ["DorInfo1.Def", "Door32.Sys", "Door.Sys"]
    for name in expected:
        door = run([".", "1", "50"], board.root)
        door.wait_prompt()
        assert f"Reading user information from .\\Temp1\\{name}." in door.local.text()
        door.key_local("\r")
        assert door.exit_code() == 0
        victim = {"DorInfo1.Def": "DORINFO1.DEF", "Door32.Sys": "DOOR32.SYS"}.get(name)
        if victim:
            os.remove(os.path.join(temp, victim))


@pytest.mark.parametrize("name,lines", [
    ("DOOR32.SYS", door32_lines(2, 5)[:10]),            # no node line
    ("DOOR32.SYS", ["telnet"] + door32_lines(2, 5)[1:]),  # comm type not a number
    ("DOOR32.SYS", door32_lines(2, "x")),               # a handle that is no number
    ("DOOR32.SYS", door32_lines(7, 5)),                 # an unknown comm type
    ("DOOR.SYS", doorsys_lines()[:19]),                 # no graphics line
    ("DOOR.SYS", doorsys_lines(port="LPT1:")),
])
def test_bad_or_short_files_end_the_start_up(run, board, name, lines):
    write_drop(board, name, lines)
    door = run([".", "1", "50"], board.root, local="pipe")
    assert door.exit_code() == 1
    pretty = {"DOOR32.SYS": "Door32.Sys", "DOOR.SYS": "Door.Sys"}[name]
    assert f"Error reading .\\Temp1\\{pretty}, aborting ..." in door.stdout.decode("cp437")


# -- The drop files as each board writes them -------------------------------------------------

def enigma_door32(fd):
    """ENiGMA½, a door run on standard I/O: comm type 2 (telnet) with handle -1."""
    return ["2", "-1", "38400", "ENiGMA 1/2 BBS v0.0.14", "3", "Jane Doe", "JaneD", "100", "60",
            "1", "1"]


def synchronet_stdio_door32(fd):
    """Synchronet, a standard-I/O door: comm type 0 and handle -1 (FOSSIL_COM1=stdio)."""
    return ["0", "-1", "57600", "Synchronet 3.19b", "12", "Jane Doe", "JaneD", "20", "45", "1",
            "1"]


def synchronet_socket_door32(fd):
    return ["2", str(fd), "115200", "Synchronet 3.19b", "12", "Jane Doe", "JaneD", "100", "30",
            "1", "1"]


def mystic_socket_door32(fd):
    return ["2", str(fd), "38400", "Mystic 1.12 A48", "5", "Jane Doe", "JaneD", "20", "90", "2",
            "1"]


def elebbs_door32(fd):
    """EleBBS leaves blanks behind its values."""
    return [v + "  " for v in ["2", str(fd), "19200", "EleBBS 0.10", "1", "Jane Doe", "JaneD",
                               "100", "60", "1", "1"]]


def doorsys_52(fd):
    """The long DOOR.SYS: port, speed, data bits, node, DTE rate, four toggles, name, city, two
    phones, password, level, calls, last call, seconds and minutes left, graphics, page length,
    expert mode, conferences, exited from, expiry, record, protocol, uploads, downloads, daily
    K and its limit, birth date, two paths, sysop, alias, event, error correction, ANSI in NG,
    record locking, colour, credit, new files scan, this and last call's times, daily files,
    files today, K up and down, comment, doors opened, messages left."""
    return ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Jane Doe", "Springfield",
            "555 010-2000", "555 010-2001", "SECRET", "100", "17", "12/01/26", "2700", "45", "GR",
            "24", "Y", "1,2", "1", "01/01/99", "3", "Z", "0", "0", "0", "9999", "09/30/72",
            "C:\\BBS\\MAIN\\", "C:\\BBS\\GEN\\", "Ada Quill", "JaneD", "00:00", "Y", "N", "Y",
            "7", "0", "12/01/26", "21:00", "20:00", "99", "0", "0", "0", "A comment", "3", "8"]


def doorsys_20(fd):
    """The short DOOR.SYS: its first 20 lines."""
    lines = doorsys_52(fd)[:20]
    lines[14], lines[18], lines[19] = "20", "15", "NG"
    return lines


# name of the file, its lines (given the handle of the line), the line end, how the board hands
# over the line (a harness line kind), the speed and emulation the status line shows, whether
# the level lets the caller see real names, the minutes left.
BOARDS = [
    pytest.param("DOOR32.SYS", enigma_door32, "\r\n", "pty-stdio", "38400", "Ansi", True, 60,
                 id="enigma-stdio"),
    pytest.param("DOOR32.SYS", enigma_door32, "\r\n", "unnamed-stdio", "38400", "Ansi", True, 60,
                 id="enigma-stdio-no-setting"),
    pytest.param("DOOR32.SYS", synchronet_stdio_door32, "\n", "stdio", "57600", "Ansi", False, 45,
                 id="synchronet-stdio"),
    pytest.param("door32.sys", synchronet_socket_door32, "\r\n", "telnet-unnamed-fd", "115200",
                 "Ansi", True, 30, id="synchronet-socket"),
    pytest.param("DOOR32.SYS", mystic_socket_door32, "\r\n", "telnet-unnamed-fd", "38400", "Avt0",
                 False, 90, id="mystic-socket"),
    pytest.param("DOOR32.SYS", elebbs_door32, "\r\n", "telnet-unnamed-fd", "19200", "Ansi", True,
                 60, id="elebbs-trailing-blanks"),
    pytest.param("DOOR.SYS", doorsys_52, "\r\n", "fd", "38400", "Ansi", True, 45, id="doorsys-52"),
    pytest.param("DOOR.SYS", doorsys_52, "\n", "fd", "38400", "Ansi", True, 45,
                 id="doorsys-52-lf"),
    pytest.param("DOOR.SYS", doorsys_20, "\n", "fd", "38400", "Mono", False, 15, id="doorsys-20"),
    pytest.param("DOOR.SYS", doorsys_20, "\r\n", "fd", "38400", "Mono", False, 15,
                 id="doorsys-20-crlf"),
]


def write_board_drop(board, name, lines, end):
    temp = board.path("Temp1")
    for old in os.listdir(temp):
        os.remove(os.path.join(temp, old))
    with open(os.path.join(temp, name), "w", newline="") as f:
        f.write(end.join(lines) + end)


def status_row(run, door):
    """The status line: on the sysop's terminal, or (a door on standard I/O has none) at a
    watcher of the node."""
    if door.local_mode == "pty":
        door.wait(lambda: "TL:" in door.local.row(25), what="the status line")
        return door.local.row(25)
    pattern = os.path.join(door.watch_dir, "node1.*sock")
    door.wait(lambda: glob.glob(pattern), what="the node's watch socket")
    w = run(["--watch", "1"], door.cwd, env={"QSCAN_WATCH_DIR": door.watch_dir})
    w.wait(lambda: "TL:" in w.local.row(25) and "Jane Doe" in w.local.row(25),
           what="the status line at the watcher")
    return w.local.row(25)


# The call log names the line as the sysop would set it.
LOGGED_LINES = {"pty-stdio": "stdio", "unnamed-stdio": "stdio", "stdio": "stdio",
                "telnet-unnamed-fd": "telnet:fd:{fd}", "fd": "fd:{fd}"}


@pytest.mark.parametrize("name,lines,end,line,speed,emulation,real_names,minutes", BOARDS)
def test_drop_files_as_boards_write_them(run, board, short_dir, name, lines, end, line, speed,
                                         emulation, real_names, minutes):
    handed = {}

    def prepare(fd):
        handed["fd"] = fd
        write_board_drop(board, name, lines(fd), end)

    if not line.endswith("unnamed-fd"):  # else written once the socket's number is known
        write_board_drop(board, name, lines(-1), end)
    log = os.path.join(short_dir, "calls.log")
    door = run([".", "1", "50"], board.root, line=line,
               local="pipe" if line == "fd" else "pty", avatar=emulation == "Avt0",
               env={"QSCAN_LOG": log}, prepare=prepare)
    door.wait_prompt("caller")
    row = status_row(run, door)
    alias = "" if lines is doorsys_20 else "JaneD"  # the short DOOR.SYS has no alias
    assert row.startswith(f" {alias}  Jane Doe" if alias else " Jane Doe "), row
    assert row[53 - len(speed):53] == speed and row[54:58] == emulation, row
    left = re.search(r"TL: +(\d+):(\d\d)", row)
    assert left and minutes - 1 <= int(left.group(1)) <= minutes, row
    door.key_caller("john smith\r")
    door.wait_caller("User Information for JOHN SMITH")
    door.wait_prompt("caller", count=2)
    shown = "John Quincy Smith" if real_names else "n/a"
    door.wait_caller("Real Name:   " + shown)
    door.key_caller("\r")
    assert door.exit_code() == 0
    with open(log) as f:
        start = f.readline()
    setting = LOGGED_LINES[line].format(fd=r"\d+" if line == "fd" else handed.get("fd"))
    assert re.search(f' start caller="Jane Doe" line="FOSSIL_COM1={setting}" ', start), start


# A word in a number field, and a handle that is a descriptor of the door's own: the file,
# the line and the value (or the reason) on standard error, exit 1, nothing on the line.
@pytest.mark.parametrize("name,lines,reason", [
    ("DOOR32.SYS", lambda fd: door32_lines(2, fd, minutes="sixty"),
     'line 9: "sixty" is not a number'),
    ("DOOR32.SYS", lambda fd: door32_lines(2, fd, security="abc"),
     'line 8: "abc" is not a number'),
    ("DOOR32.SYS", lambda fd: door32_lines(2, "3"),
     "line 2: handle 3 is a descriptor the door opened itself, not one the board handed over"),
    ("DOOR.SYS", lambda fd: doorsys_lines(port="COM1:", minutes="lots"),
     'line 19: "lots" is not a number'),
])
def test_a_bad_field_is_named_and_the_caller_gets_nothing(run, board, name, lines, reason):
    door = run([".", "1", "50"], board.root, line="telnet-unnamed-fd", local="pipe",
               env={"FOSSIL_COM1": ""} if name == "DOOR.SYS" else None,
               prepare=lambda fd: write_drop(board, name, lines(fd)))
    assert door.exit_code() == 1
    pretty = {"DOOR32.SYS": "Door32.Sys", "DOOR.SYS": "Door.Sys"}[name]
    assert f"Error reading .\\Temp1\\{pretty}, aborting ..." in door.stdout.decode("cp437")
    assert f"qscan: .\\Temp1\\{pretty}: {reason}\n" in door.stderr.decode("cp437")
    assert door.wire == b""


@pytest.mark.parametrize("handle,why", [
    ("-1", "handle -1 is no open descriptor"),
    ("0", "handle 0 is the door's standard input or output"),
])
def test_the_sysops_terminal_never_becomes_the_callers_line(run, board, handle, why):
    # A door run on the sysop's terminal with a DOOR32.SYS that names no line of its own.
    write_drop(board, "DOOR32.SYS", door32_lines(2, handle))
    door = run([".", "1", "50"], board.root)
    assert door.exit_code() == 1
    said = door.local_raw.decode("utf-8", "replace")
    assert (f"qscan: .\\Temp1\\Door32.Sys: line 2: {why}, and standard input and output are no "
            "socket or pipe (FOSSIL_COM1=stdio names them as the line)") in said
    assert door.termios_now() == door.termios_before
