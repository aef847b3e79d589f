"""The users of a Synchronet (3.20 user.tab, 3.19 user.dat) or a WWIV board, written as those
boards write them (tools/make_userbase.py from the sample's users), found with nothing to
configure, read while the board's writer holds its lock, and named in the report and the log."""

import fcntl
import os
import struct
import subprocess
import sys

import pytest

from harness import SRC, opens_for_writing

MAKE_USERBASE = os.path.join(SRC, "tools", "make_userbase.py")
USERS = os.path.join(SRC, "examples", "users.txt")

# The sample's users with one more, inactive: never found.
EXTRA = """
[user]
name = IDLE IDA
status = inactive
real name = Ida Idle
location = Nowhere
"""


def make_base(tmp, kind, old=False):
    listed = os.path.join(tmp, "users.txt")
    with open(USERS, encoding="utf-8") as src, open(listed, "w", encoding="utf-8") as dst:
        dst.write(src.read() + EXTRA)
    root = os.path.join(tmp, kind + ("-old" if old else ""))
    args = [sys.executable, MAKE_USERBASE, "--board", kind, listed, "-o", root]
    subprocess.run(args + (["--old"] if old else []), check=True, capture_output=True)
    return root


BASES = {
    "synchronet": ("node1", os.path.join("data", "user", "user.tab")),
    "synchronet-old": ("node1", os.path.join("data", "user", "user.dat")),
    "wwiv": ("temp1", os.path.join("data", "user.lst")),
}


@pytest.fixture(params=sorted(BASES))
def base(request, short_dir):
    kind = request.param.split("-")[0]
    root = make_base(short_dir, kind, old=request.param.endswith("old"))
    node, main = BASES[request.param]
    return request.param, root, os.path.join(root, node), os.path.join(root, main)


def look_up(door, name, shown):
    """Types the name and waits for what it shows, then for the question again."""
    door.key_local(name + "\r")
    door.wait_local(shown)
    door.wait(lambda: door.local.text().rstrip().endswith(":") or
              door.local.row(door.local.cursor[1]).startswith(":"), what="the question")
    return door.local.text()


def test_a_board_found_by_its_directory_shows_its_users(run, base, tmp_path):
    name, root, node, main = base
    log = tmp_path / "calls.log"
    door = run([root, "1", "50"], node, env={"QSCAN_LOG": str(log), "TZ": "UTC0"})
    door.wait_prompt()
    kind = name.split("-")[0]
    report = door.local.text().replace("\n", "")  # the long line wraps at 80 columns
    # 13 records; the deleted user is in no name index.
    assert f"Reading 12 users from {kind}:{main}." in report, report
    text = look_up(door, "john smith", "Total Calls:")
    assert "User Information for John Smith ..." in text
    assert "Real Name:   John Quincy Smith" in text
    assert "Location:    Springfield, Illinois" in text
    assert "Birthdate:   04/12/68" in text and "Gender:       Male" in text
    # 2026-11-03 21:14:09 UTC; the door runs in UTC here.
    assert "Last Call:   11/03/2026 at 21:14:09" in text
    assert "First Call:   01/15/93" in text
    assert "Total Calls:  1287" in text
    for gone in ("ghost writer", "idle ida"):
        look_up(door, gone, f'The username "{gone}" does no exist on Lanternfish Harbour')
    door.key_local("\r")
    assert door.exit_code() == 0
    start = log.read_text().splitlines()[0]
    assert f' users="{kind}:{main}" user_count=12' in start
    # No secret of the records reaches the screen or the log.
    for secret in ("SECRET",):
        assert secret not in door.local.text() and secret not in log.read_text()


@pytest.mark.parametrize("how", ["SBBSDATA", "QSCAN_USERS", "drop file"])
def test_found_through_the_environment_or_the_drop_file(run, short_dir, how):
    kind = "wwiv" if how == "drop file" else "synchronet"
    root = make_base(short_dir, kind)
    node = os.path.join(root, "node1" if kind == "synchronet" else "temp1")
    env = {}
    if how == "SBBSDATA":
        env["SBBSDATA"] = os.path.join(root, "data") + "/"
    elif how == "QSCAN_USERS":
        env["QSCAN_USERS"] = "synchronet:" + os.path.join(root, "data", "user", "user.tab")
    else:
        os.remove(os.path.join(node, "door32.sys"))  # CHAIN.TXT alone: its line 18
    door = run([os.path.join(short_dir, "elsewhere"), "1", "50"], node, env=env)
    door.wait_prompt()
    assert f"users from {kind}:" in door.local.text()
    look_up(door, "JOHN SMITH", "User Information for John Smith")
    door.key_local("\r")
    assert door.exit_code() == 0


def ofd_write_lock(path, start, length):
    fd = os.open(path, os.O_RDWR)
    lock = struct.pack("hhxxxxqqixxxx", fcntl.F_WRLCK, os.SEEK_SET, start, length, 0)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, lock)
    return fd


def writer_lock(name, main):
    """The board's writer holding John Smith's record (user 1): Synchronet's lock on its bytes,
    WWIV's flock on the whole file."""
    if name == "wwiv":
        fd = os.open(main, os.O_RDWR)
        fcntl.flock(fd, fcntl.LOCK_EX)
        return fd
    size = 834 if name.endswith("old") else 1000
    return ofd_write_lock(main, 0, size)


def test_a_writer_holding_the_lock_is_waited_for(run, base):
    name, root, node, main = base
    door = run([root, "1", "50"], node)
    door.wait_prompt()
    fd = writer_lock(name, main)
    door.key_local("john smith\r")
    door.wait_local("Looking up John Smith ...")
    door.pump(1.0)
    assert "User Information" not in door.local.text()
    os.close(fd)
    door.wait_local("User Information for John Smith")
    door.wait_prompt(count=2)
    door.key_local("\r")
    assert door.exit_code() == 0


def test_a_lock_held_for_good_is_the_runtime_error(run, base):
    name, root, node, main = base
    fd = writer_lock(name, main)
    try:
        # The caller on a pty of its own (FOSSIL_COM1 wins over the drop file's local call).
        door = run([root, "1", "50"], node, faketime=10, line="pty")
        door.wait_prompt("caller")
        door.key_caller("john smith\r")
        assert door.exit_code(timeout=10) == 5
        raw = bytes(door.local_raw).decode("utf-8", "replace")
        assert f"qscan: {main}: locked by the board for 10 seconds" in raw
        assert "Runtime error 5 at 0003:1C0A." in raw
        assert door.termios_now() == door.termios_before
        assert door.line_termios_now() == door.line_termios_before
    finally:
        os.close(fd)


WRAPPER = os.path.join(SRC, "examples", "boards", "qscan-in-node-dir")


def write_lines(path, lines, end):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write(end.join(lines) + end)


@pytest.mark.parametrize("kind", ["synchronet", "wwiv"])
def test_the_recipe_of_docs_boards_md(run, short_dir, kind):
    """Synchronet: DOOR32.SYS in the node directory with the caller's socket, the wrapper given
    the node directory (%n); WWIV: DOOR.SYS in the instance's temp directory on standard I/O,
    the wrapper given the file (%R) with --stdio. Both name the board's own directory."""
    root = make_base(short_dir, kind)
    if kind == "synchronet":
        node = os.path.join(root, "node1")
        drop = os.path.join(node, "DOOR32.SYS")
        os.remove(drop)

        def lines(fd):
            return ["2", str(fd), "38400", "Synchronet BBS for Linux Version 3.20", "1",
                    "Jane Doe", "Jane Doe", "60", "60", "1", "1"]
        line, wrap, end = "telnet-unnamed-fd", [WRAPPER, node], "\n"
    else:
        drop = os.path.join(root, "e", "1", "temp", "DOOR.SYS")

        def lines(fd):
            out = ["0"] * 52
            out[0], out[1], out[3], out[9] = "COM1:", "38400", "1", "Jane Doe"
            out[14], out[18], out[19], out[35] = "60", "60", "GR", "Jane Doe"
            out[32] = os.path.join(root, "data") + "/"
            return out
        line, wrap, end = "unnamed-stdio", [WRAPPER, "--stdio", drop], "\r\n"
        write_lines(drop, lines(-1), end)
    door = run([root, "1", "50"], "/", line=line, wrap=wrap,
               prepare=lambda fd: write_lines(drop, lines(fd), end))
    door.wait_prompt("caller")
    door.key_caller("john smith\r")
    door.wait_caller("User Information for John Smith")
    door.wait_caller("John Quincy Smith")
    door.wait_prompt("caller", count=2)
    door.key_caller("\r")
    assert door.exit_code() == 0


def test_the_base_is_only_read(run, base, tmp_path):
    """Every open of the board's files is for reading; nothing is created beside the base."""
    name, root, node, main = base
    before = sorted(os.listdir(os.path.dirname(main)))
    trace = tmp_path / "trace"
    door = run([root, "1", "50"], node, strace=trace)
    door.wait_prompt()
    look_up(door, "john smith", "Total Calls:")
    look_up(door, "nobody", "does no exist")
    door.key_local("\r")
    assert door.exit_code() == 0
    assert os.path.basename(main) in trace.read_text()  # the trace saw the base's opens
    assert opens_for_writing(trace, root, node) == []
    assert sorted(os.listdir(os.path.dirname(main))) == before
