"""SIGTERM and SIGHUP at any moment of a run, and the board's files held by another process: the
door ends at once and as the board expects, puts the sysop's terminal back, writes no file and
sends the caller nothing new after a signal."""

import contextlib
import os
import re
import signal

import pytest

from fault_support import (END_WITHIN, LockHolder, seconds_to_exit, send_signal,
                           small_socket_buffers, stop_reading, unread, wait_stalled)
from harness import LOST_CARRIER, PROMPT, opens_for_writing

MARK = " \u25a0 "
ENVIRONMENT = MARK + "Operating under"
LOOKUP = b"john smith\r"
QUEUE = 16384  # what the door may have handed to one send when the signal came
RUNTIME_ERROR_5 = r"Runtime error 5 at [0-9A-F]{4}:[0-9A-F]{4}\."


# Moments for a signal. Each prepares the run and returns when the moment has come.

def showing_credits(door):
    door.wait_local("Author:")  # the credits' pause, before the door opens


def retrying_config(door):
    door.wait_local(ENVIRONMENT)  # Config.Tg is held: the retries, before the door opens


def driver_wait(door):
    door.wait(lambda: " Driver: " in door.local.row(25), what="the driver on the status row")


def at_prompt(door):
    door.wait_prompt("caller")
    door.wait_prompt()


def typing(door):
    at_prompt(door)
    door.key_caller("john sm")
    door.wait(lambda: door.caller_raw.endswith(b"john sm"), what="the echo")


def mid_screen(door):
    at_prompt(door)
    door.key_caller(LOOKUP * 300)
    door.wait(lambda: door.caller_raw.count(b"User Information for ") >= 5,
              what="five screens")


def stalled(door):
    at_prompt(door)
    door.key_caller(LOOKUP * 100)
    door.stalled_sock = stop_reading(door)
    wait_stalled(door, door.stalled_sock)


MOMENTS = [showing_credits, retrying_config, driver_wait, at_prompt, typing, mid_screen,
           stalled]
BEFORE_OPEN = (showing_credits, retrying_config)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
@pytest.mark.parametrize("moment", MOMENTS, ids=[m.__name__ for m in MOMENTS])
def test_signal_ends_the_run(run, board, short_dir, moment, sig):
    board.write_dorinfo()
    before = board.digests()
    trace = os.path.join(short_dir, "strace.log")
    env = {"QSCAN_CREDITS": "1"} if moment is showing_credits else {}
    holder = LockHolder(board.path("Config.Tg")) if moment is retrying_config else None
    try:
        with small_socket_buffers() if moment is stalled else contextlib.nullcontext():
            door = run([".", "1", "50"], board.root, line="fd", env=env, strace=trace)
        moment(door)
        sock = door.stalled_sock if moment is stalled else door.sock
        send_signal(door, sig)
        # Everything the door had sent when the signal came: read, or waiting to be read.
        sent = len(door.caller_raw) + unread(sock)
        if moment is stalled:
            door.sock = sock  # read what waited on the line once the door is gone
        took = seconds_to_exit(door)
    finally:
        if holder:
            holder.release()
    print(f"{moment.__name__}: ended {took:.3f} s after the signal")
    assert took < END_WITHIN
    assert door.returncode == (1 if moment in BEFORE_OPEN else 0)
    assert door.termios_now() == door.termios_before
    assert opens_for_writing(trace, board.root, board.root) == []
    assert board.digests() == before
    if moment in BEFORE_OPEN:
        assert door.caller_raw == b""  # the line was never opened
        return
    assert LOST_CARRIER in door.local
    assert door.local.row(25).strip() == ""
    if moment is driver_wait:
        assert door.caller_raw == b""  # not even the banner
    elif moment is mid_screen:
        # At most the send under way; the door did not go on through the waiting lookups.
        assert len(door.caller_raw) <= sent + QUEUE
        # (what was already on its way when the signal came depends on how fast this test read)
        assert door.caller_raw[sent:].count(PROMPT.encode()) <= 1
    else:
        assert len(door.caller_raw) == sent


# ---------------------------------------------------------------------------------------------
# Locks held by another node

ENTRY, RECORD = 39, 694


def runtime_error_5(door, path):
    assert door.exit_code() == 5
    # Which file, and why, before the runtime's report.
    want = re.escape(f"qscan: {path}: locked by another process\n") + RUNTIME_ERROR_5 + r"\n"
    assert re.fullmatch(want, door.stderr.decode()), door.stderr
    # The caller is told nothing of it, and no further question comes.
    assert b"does no exist" not in door.caller_raw
    assert b"User Information" not in door.caller_raw
    assert door.caller_raw.count(PROMPT.encode()) == 1


@pytest.mark.parametrize("name,start,length", [
    ("Users.Idx", 0, 0),
    ("Users.Dat", 0, 0),
    ("Users.Idx", 2 * ENTRY, ENTRY),
    ("Users.Dat", 5 * RECORD, RECORD),
], ids=["idx-whole", "dat-whole", "idx-one-entry", "dat-another-record"])
def test_write_lock_on_a_user_file_is_runtime_error_5(run, board, name, start, length):
    board.write_dorinfo()
    with LockHolder(os.path.join(board.data, name), "write", start, length):
        door = run([".", "1", "50"], board.root, line="fd", local="pipe")
        door.wait_prompt("caller")
        door.key_caller(LOOKUP)
        runtime_error_5(door, os.path.join(board.data, name))


def test_runtime_error_5_on_the_sysops_terminal(run, board):
    board.write_dorinfo()
    with LockHolder(os.path.join(board.data, "Users.Idx")):
        door = run([".", "1", "50"], board.root, line="telnet")
        door.wait_prompt("caller")
        door.key_caller(LOOKUP)
        assert door.exit_code() == 5
    assert re.search(RUNTIME_ERROR_5, door.local.text())
    assert door.termios_now() == door.termios_before


def test_locks_that_leave_the_lookup_alone(run, board):
    board.write_dorinfo()
    # Another node reading both files, then one writing Users.Dat while a name is not found
    # (the lookup never opens Users.Dat then).
    with LockHolder(os.path.join(board.data, "Users.Idx"), "read"), \
            LockHolder(os.path.join(board.data, "Users.Dat"), "read"):
        door = run([".", "1", "50"], board.root, line="fd", local="pipe")
        door.wait_prompt("caller")
        door.key_caller(LOOKUP)
        door.wait_caller("Total Calls:  1287")
        door.wait_prompt("caller", count=2)
    with LockHolder(os.path.join(board.data, "Users.Dat")):
        door.key_caller(b"nobody\r")
        door.wait_caller('The username "nobody" does no exist on')
        door.wait_prompt("caller", count=3)
        door.key_caller(b"\r")
        assert door.exit_code() == 0
    assert door.stderr == b""


def test_config_held_gives_up_after_its_retries(run, board, short_dir):
    trace = os.path.join(short_dir, "strace.log")
    with LockHolder(board.path("Config.Tg")):
        # libfaketime runs the retries twenty times faster.
        door = run([".", "1"], board.root, faketime=20, strace=trace)
        assert door.exit_code(120) == 5
    assert MARK + ".\\Config.Tg is locked or read-only, aborting ..." in door.local.text()
    assert door.termios_now() == door.termios_before
    with open(trace) as f:
        tries = len(re.findall(r'Config\.Tg", O_RDONLY', f.read()))
    print(f"{tries} tries of Config.Tg")
    # About ten seconds of tries, 300 ms apart.
    assert 30 <= tries <= 36, tries
