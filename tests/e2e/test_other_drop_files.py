"""Boards that write DOOR32.SYS or DOOR.SYS instead of DORINFO1.DEF: the caller's line, names,
level, time and emulation come from the file, with no FOSSIL_COM variable set."""

import os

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
