"""The recipes of docs/boards.md, run as written: each board writes its drop file in a node
directory of its own and starts the door there (through examples/boards/qscan-in-node-dir,
with the command line and settings the recipe gives), handing over the caller's line as that
board does (an inherited socket, a pty or a socket on standard I/O, a pty a DOS emulator's
serial port is bridged to). The board's Config.Tg keeps its relative data path (DATA\\), which
the door finds below the Telegard directory. Each call reaches the prompt and looks a user up.
"""

import os
import shutil

import pytest

from harness import SRC

WRAPPER = os.path.join(SRC, "examples", "boards", "qscan-in-node-dir")


def door32(comm_type, handle, board_name):
    return [str(comm_type), str(handle), "38400", board_name, "7", "Jane Doe", "JaneD", "100",
            "60", "1", "1"]


def doorsys(port):
    """A 52-line DOOR.SYS: only the values the door reads are the caller's own."""
    lines = ["0"] * 52
    lines[0], lines[1], lines[3], lines[9] = port, "38400", "1", "Jane Doe"
    lines[14], lines[18], lines[19], lines[35] = "100", "60", "GR", "JaneD"
    return lines


def dorinfo():
    return ["LANTERNFISH HARBOUR", "ADA", "QUILL", "COM1", "38400 BAUD,N,8,1", "0", "JANE", "DOE",
            "SPRINGFIELD", "1", "100", "60"]


# Where the board writes the drop file (below the test's directory), its name and lines (given
# the handle of the line), its line end, the line as the board hands it over (a harness line
# kind), whether the recipe gives --stdio, and the Telegard directory as the command line names
# it ("TG" the board's own path).
RECIPES = {
    "enigma": ("enigma-bbs/drop/node1", "DOOR32.SYS",
               lambda fd: door32(2, -1, "ENiGMA 1/2 BBS v0.0.14"), "\r\n", "unnamed-pty-stdio",
               True, "TG"),
    "synchronet": ("sbbs/node1", "DOOR32.SYS",
                   lambda fd: door32(2, fd, "Synchronet 3.19b"), "\n", "telnet-unnamed-fd",
                   False, "TG"),
    "mystic": ("mystic/temp1", "DOOR32.SYS", lambda fd: door32(2, 1, "Mystic 1.12 A48"),
               "\r\n", "unnamed-stdio", True, "TG"),
    "wwiv": ("wwiv/e/1/temp", "DOOR.SYS", lambda fd: doorsys("COM1:"), "\r\n", "unnamed-stdio",
             True, "TG"),
    "dos-emulator": ("c/tg/temp1", "DORINFO1.DEF", lambda fd: dorinfo(), "\r\n", "pty", False,
                     "C:\\TG"),
}


def write(path, lines, end):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write(end.join(lines) + end)


@pytest.mark.parametrize("recipe", sorted(RECIPES))
def test_recipe(run, board, short_dir, recipe):
    where, name, lines, end, line, stdio, tg = RECIPES[recipe]
    env = {}
    tg_dir = board.root
    if tg == "C:\\TG":
        # The DOS board's drive C is a directory of the host's: the board is C:\TG on it.
        drive = os.path.join(short_dir, "c")
        tg_dir = os.path.join(drive, "tg")
        shutil.move(board.root, tg_dir)
        shutil.rmtree(os.path.join(tg_dir, "Temp1"))
        env["DOSDRIVE_C"] = drive
    else:
        # The board's own node directory holds no drop file: the board's node directory does.
        os.remove(board.path("Temp1", "DORINFO1.DEF"))
    node_dir = os.path.join(short_dir, where)
    drop = os.path.join(node_dir, name)
    os.makedirs(node_dir, exist_ok=True)
    if not line.endswith("unnamed-fd"):
        write(drop, lines(-1), end)
    if tg == "C:\\TG":
        # Started in the node directory itself.
        wrap, cwd = None, node_dir
    else:
        # Through the wrapper, from wherever the board is: Synchronet names the node directory
        # (%n), the others the drop file.
        wrap = [WRAPPER] + (["--stdio"] if stdio else []) + [
            node_dir if recipe == "synchronet" else drop]
        cwd = "/"
    door = run([tg if tg != "TG" else tg_dir, "1", "50"], cwd, line=line, wrap=wrap, env=env,
               prepare=lambda fd: write(drop, lines(fd), end))
    door.wait_prompt("caller")
    door.key_caller("john smith\r")
    door.wait_caller("User Information for JOHN SMITH")
    door.wait_caller("John Quincy Smith")
    door.wait_prompt("caller", count=2)
    door.key_caller("\r")
    assert door.exit_code() == 0
    if door.local_mode == "pty":
        shown = "C:\\TG\\Temp1\\DorInfo1.Def" if tg == "C:\\TG" else name.title()
        assert f"Reading user information from {shown}." in door.local.text()


def test_xinetd_example_as_written(run, board):
    """examples/xinetd/quillscan: xinetd starts the server in / with the connection as standard
    input and output; the example's server and arguments (the board's path put in) are run so."""
    with open(os.path.join(SRC, "examples", "xinetd", "quillscan")) as f:
        fields = dict(line.strip().split(None, 1)[0:1] + [line.split("=", 1)[1].strip()]
                      for line in f if "=" in line and not line.lstrip().startswith("#"))
    args = fields["server_args"].replace("/srv/bbs/tg", board.root).split()
    # env --chdir=DIR quillscan-node NODES /usr/bin/qscan DIR LEVEL: a free node for each caller.
    assert fields["server"] == "/usr/bin/env" and args[3] == "/usr/bin/qscan", fields
    assert os.path.basename(args[1]) == "quillscan-node"
    node_wrapper = os.path.join(SRC, "examples", "systemd", "quillscan-node")
    name, value = fields["env"].split("=", 1)
    board.write_dorinfo(port=1)
    door = run(args[4:], "/", line="telnet-unnamed-stdio",
               wrap=[fields["server"], args[0], node_wrapper, args[2]], env={name: value})
    door.wait_prompt("caller")
    door.key_caller("john smith\r")
    door.wait_caller("John Quincy Smith")
    door.wait_prompt("caller", count=2)
    door.key_caller("\r")
    assert door.exit_code() == 0
