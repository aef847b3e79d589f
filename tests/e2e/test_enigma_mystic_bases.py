"""The users of an ENiGMA½ board (db/user.sqlite3, made with its schema) and of a Mystic 1.10
board (users.dat), written as those boards write them (tools/make_enigma.py and
tools/make_mystic.py from the sample's users): found with the board's own drop file, shown to
a code page 437 and to a UTF-8 caller, read while the board writes, and refused or reported
clearly where they cannot be read."""

import os
import sqlite3
import subprocess
import sys
import time

import pytest

from harness import SRC

USERS = os.path.join(SRC, "examples", "users.txt")
BOARD_NAME = "Lanternfish Harbour"


def make(tmp, kind, *extra):
    root = os.path.join(tmp, kind)
    tool = os.path.join(SRC, "tools", f"make_{kind}.py")
    subprocess.run([sys.executable, tool, USERS, "-o", root, *extra], check=True,
                   capture_output=True)
    node = os.path.join(root, "drop", "node1") if kind == "enigma" else \
        os.path.join(root, "temp1")
    return root, node


def base_file(root, kind):
    return os.path.join(root, "db", "user.sqlite3") if kind == "enigma" else \
        os.path.join(root, "data", "users.dat")


def look_up(door, name, count):
    """Types name (bytes as the caller's terminal sends them) on the caller's line and waits
    for the next question; the caller's screen."""
    door.key_caller(name + b"\r")
    door.wait_prompt(side="caller", count=count)
    return door.caller.text()


@pytest.mark.parametrize("kind", ["enigma", "mystic"])
def test_the_boards_users_are_found_and_the_gone_never(run, short_dir, tmp_path, kind):
    root, node = make(short_dir, kind, *(["--status-fixtures"] if kind == "enigma" else []))
    log = tmp_path / "calls.log"
    door = run([root, "1", "50"], node, line="fd", env={"QSCAN_LOG": str(log)})
    door.wait_prompt(side="caller")
    users = 14 if kind == "enigma" else 12
    main = base_file(root, kind)
    assert f"Reading {users} users from {kind}:{main}." in door.local.text().replace("\n", "")
    text = look_up(door, b"bj\x94rn \x86str\x94m", 2)
    shown = "Bj\u00f6rn \u00c5str\u00f6m" if kind == "enigma" else "BJ\u00d6RN \u00c5STR\u00d6M"
    assert f"User Information for {shown} ..." in text
    assert "Real Name:   Bj\u00f6rn \u00c5str\u00f6m" in text
    assert "Location:    Malm\u00f6, Sverige" in text
    assert "Birthdate:   02/29/76" in text and "Gender:       Male" in text
    assert "Total Calls:  4021" in text
    if kind == "enigma":
        assert "Total Time:  120345" in text
    # Disabled (the list's user without a record), inactive and locked: never found. Mystic's
    # deleted record likewise.
    gone = ["ghost writer"] + (["pending pete", "locked lou"] if kind == "enigma" else [])
    for count, name in enumerate(gone, 3):
        text = look_up(door, name.encode(), count)
        board = BOARD_NAME if kind == "enigma" else ""
        assert f'The username "{name}" does no exist on {board}'.rstrip() in text
    door.key_caller(b"\r")
    assert door.exit_code() == 0
    start = log.read_text().splitlines()[0]
    assert f' users="{kind}:{main}" user_count={users}' in start
    assert "NEVERSHOWN" not in door.local.text() + log.read_text()


@pytest.mark.parametrize("kind", ["enigma", "mystic"])
@pytest.mark.parametrize("terminal", ["cp437", "utf-8"])
def test_a_utf8_caller_types_accented_names(run, short_dir, kind, terminal):
    """ENiGMA½ reads the door's output as code page 437 (its default encoding) and passes the
    caller's keys on untouched: the probe picks code page 437 and the caller types UTF-8."""
    root, node = make(short_dir, kind)
    door = run([root, "1", "50"], node, line="fd", caller_terminal=terminal)
    door.wait_prompt(side="caller")
    text = look_up(door, "bj\u00f6rn \u00e5str\u00f6m".encode("utf-8"), 2)
    assert "Looking up Bj\u00f6rn \u00c5str\u00f6m ..." in text
    assert "Real Name:   Bj\u00f6rn \u00c5str\u00f6m" in text
    assert "Location:    Malm\u00f6, Sverige" in text
    door.key_caller(b"\r")
    assert door.exit_code() == 0


def test_enigma_answers_at_once_while_the_board_writes(run, short_dir):
    root, node = make(short_dir, "enigma")
    main = base_file(root, "enigma")
    writer = sqlite3.connect(main, isolation_level=None)
    writer.execute("BEGIN IMMEDIATE")
    writer.execute("UPDATE user_property SET prop_value = 'Uncommitted' "
                   "WHERE prop_name = 'location'")
    try:
        door = run([root, "1", "50"], node, line="fd")
        door.wait_prompt(side="caller")
        started = time.monotonic()
        text = look_up(door, b"john smith", 2)
        assert time.monotonic() - started < 2
        assert "Location:    Springfield, Illinois" in text
        assert "Uncommitted" not in text
        door.key_caller(b"\r")
        assert door.exit_code() == 0
        assert os.path.exists(main + "-wal"), "the board's own files stay"
    finally:
        writer.execute("ROLLBACK")
        writer.close()


def test_enigma_leaves_the_boards_directory_as_found(run, short_dir):
    root, node = make(short_dir, "enigma")
    db = os.path.join(root, "db")
    assert os.listdir(db) == ["user.sqlite3"]
    door = run([root, "1", "50"], node, line="fd")
    door.wait_prompt(side="caller")
    assert "User Information for Jane Doe" in look_up(door, b"jane doe", 2)
    assert "does no exist" in look_up(door, b"nobody at all", 3)
    door.key_caller(b"\r")
    assert door.exit_code() == 0
    assert os.listdir(db) == ["user.sqlite3"]


def test_enigma_stopped_in_wal_mode_read_as_another_user(run, short_dir):
    """The board is not running (no -wal) and the door runs as a user who may not make the
    shared-memory file: the reason and what to do, the exit of an unreadable user file."""
    root, node = make(short_dir, "enigma")
    db = os.path.join(root, "db")
    wrap = None
    if os.geteuid() == 0:
        for d in (short_dir, root, os.path.join(root, "drop"), node):
            os.chmod(d, 0o755)
        wrap = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    else:
        os.chmod(db, 0o555)
    try:
        door = run([root, "1", "50"], node, line="fd", wrap=wrap)
        code = door.exit_code()
    finally:
        os.chmod(db, 0o755)
    main = base_file(root, "enigma")
    said = door.local.text()
    assert code == 5
    assert f"{main}-shm: the base is in WAL mode" in said.replace("\n", "")
    assert "run the door as the board's user" in said.replace("\n", "")
    assert "Runtime error 5" in said
    assert b"User Information" not in door.wire and b"Looking up" not in door.wire
    assert os.listdir(db) == ["user.sqlite3"]


def test_mystic_112_layout_is_refused_with_its_reason(run, short_dir):
    root, node = make(short_dir, "mystic")
    main = base_file(root, "mystic")
    with open(main, "r+b") as f:  # records of 2048 bytes: not 1.10's layout
        f.truncate(2048 * 5)
    door = run([root, "1", "50"], node)
    code = door.exit_code()
    said = door.local.text().replace("\n", "")
    assert code == 106
    assert f"{main}: its size (10240 bytes) is no whole number of 1536-byte records" in said
    assert "User Information" not in said


WRAPPER = os.path.join(SRC, "examples", "boards", "qscan-in-node-dir")


def door32(comm_type, handle, board_line):
    return "".join(line + "\r\n" for line in [
        str(comm_type), str(handle), "115200", board_line, "1", "Jane Doe", "Jane Doe", "100",
        "546", "1", "1"]).encode("cp437")


# docs/boards.md's recipes on the boards' own users: where the board writes DOOR32.SYS, its
# line 4, the line as the board hands it over, and the level of the recipe.
RECIPES = {
    "enigma": ("drop/node1", BOARD_NAME, "unnamed-pty-stdio", "100"),
    "mystic": ("temp1", "Mystic 1.10 A38", "unnamed-stdio", "50"),
}


@pytest.mark.parametrize("kind", sorted(RECIPES))
def test_the_recipe_as_written(run, short_dir, kind):
    where, line4, line, level = RECIPES[kind]
    root, _ = make(short_dir, kind)
    drop = os.path.join(root, where, "DOOR32.SYS")
    for old in os.listdir(os.path.dirname(drop)):
        os.remove(os.path.join(os.path.dirname(drop), old))
    with open(drop, "wb") as f:
        f.write(door32(2, -1, line4))
    door = run([root, "1", level], "/", line=line, wrap=[WRAPPER, "--stdio", drop])
    door.wait_prompt("caller")
    door.key_caller(b"john smith\r")
    door.wait_caller("User Information for")
    door.wait_caller("John Quincy Smith")
    door.wait_prompt("caller", count=2)
    door.key_caller(b"nobody\r")
    door.wait_caller("does no exist on")
    door.wait_prompt("caller", count=3)
    door.key_caller(b"\r")
    assert door.exit_code() == 0
    if kind == "enigma":
        assert f"does no exist on {BOARD_NAME}" in door.caller.text()
