"""The events that end a call, end to end: inactivity, the caller's time, a hang-up, a signal
and Ctrl-Break. Time limits run under libfaketime, which speeds up the door's monotonic clock
and its waits alike, so minutes of the call pass in seconds."""

import os
import re
import signal
import subprocess
import time

import pytest

from harness import FAKETIME_LIB, IDLE_TIMEOUT, LOST_CARRIER, TIME_LOW, TIME_UP, pc_attr, sgr

CRLF = b"\r\n"
SPEED = 20  # one second of the door's time is 50 ms
TIMEOUT = 120.0


def test_libfaketime_speeds_up_the_monotonic_clock_and_poll():
    # What the door's time keeping stands on: its monotonic clock and its waits on poll run
    # SPEED times faster under the preload.
    probe = ("import select, time; t = time.monotonic(); select.poll().poll(4000); "
             "print(time.monotonic() - t)")
    env = dict(os.environ, LD_PRELOAD=FAKETIME_LIB, FAKETIME=f"+0 x{SPEED}",
               FAKETIME_NO_CACHE="1")
    started = time.monotonic()
    out = subprocess.run(["/usr/bin/python3", "-c", probe], env=env, capture_output=True,
                         text=True, timeout=60, check=True).stdout
    real = time.monotonic() - started
    assert 3.9 <= float(out) < 8
    assert real < 2


def remote(run, board, minutes=60, faketime=SPEED, **kw):
    board.write_dorinfo(minutes=minutes)
    return run([".", "1", "50"], board.root, line="fd", faketime=faketime, **kw)


def ended_cleanly(door):
    assert door.exit_code(TIMEOUT) == 0
    assert door.local.row(25).strip() == ""
    assert door.termios_now() == door.termios_before


def test_inactivity_warning_and_timeout(run, board):
    door = remote(run, board)
    door.wait_prompt("caller")
    door.wait_prompt()
    door.key_caller("j")  # the inactivity watch starts with the first key of an answer
    door.wait(lambda: door.caller_raw.endswith(sgr("1;37;40") + b"j"), what="the echo")
    started = time.monotonic()
    # Two minutes idle: the idle field turns to its warning colour, three bells go out.
    door.wait(lambda: re.fullmatch(r"2:\d\d", door.local.row(25)[64:68])
              and pc_attr(door.local.cell(65, 25)) == 26, TIMEOUT, "the idle warning")
    door.wait(lambda: door.caller_raw.endswith(b"j\x07\x07\x07"), TIMEOUT, "three bells")
    # Three minutes: the call ends.
    door.wait_caller(IDLE_TIMEOUT, TIMEOUT)
    door.wait_local(IDLE_TIMEOUT, TIMEOUT)
    ended_cleanly(door)
    assert time.monotonic() - started < 180 / 2  # the door's clock ran faster
    assert door.caller_raw.endswith(b"j\x07\x07\x07" + sgr("1;31;40") + CRLF
                                    + IDLE_TIMEOUT.encode() + CRLF)
    _, y = door.local.find(IDLE_TIMEOUT)
    assert pc_attr(door.local.cell(1, y)) == 12


def test_one_minute_warning_and_expiry(run, board):
    door = remote(run, board, minutes=2)
    door.wait_prompt("caller")
    door.wait_prompt()
    door.key_caller("j")
    warning = (b"j\x07\x07" + sgr("1;31;40") + CRLF + TIME_LOW.encode() + CRLF
               + sgr("1;37;40"))
    door.wait(lambda: warning in door.caller_raw, TIMEOUT, "the one-minute warning")
    door.wait_local(TIME_LOW, TIMEOUT)
    door.wait(lambda: re.fullmatch(r"(1:00|0:[0-5]\d)  ", door.local.row(25)[73:79]),
              what="under a minute on the status line")
    # Typing goes on in white after the warning.
    door.key_caller("ohn")
    door.wait(lambda: door.caller_raw.endswith(warning + b"ohn"), what="the echo after it")
    door.wait_caller(TIME_UP, TIMEOUT)
    door.wait_local(TIME_UP, TIMEOUT)
    ended_cleanly(door)
    tail = bytes(door.caller_raw[door.caller_raw.index(warning + b"ohn") + len(warning) + 3:])
    assert re.fullmatch(re.escape(sgr("1;31;40")) + rb"-?00:00:\d\d\r\n\r\n"
                        + re.escape(TIME_UP.encode()) + rb"\r\n", tail), tail
    _, y = door.local.find(TIME_UP)
    assert pc_attr(door.local.cell(1, y)) == 12


def hang_up_while_typing(door):
    door.key_caller("joh")
    door.wait(lambda: door.caller_raw.endswith(b"joh"), what="the echo")
    door.hang_up()


def hang_up_mid_screen(door):
    door.key_caller("john smith\r")
    door.hang_up()


def hang_up_at_the_question(door):
    door.hang_up()


def sighup(door):
    door.proc.send_signal(signal.SIGHUP)


def sigterm(door):
    door.proc.send_signal(signal.SIGTERM)


@pytest.mark.parametrize("how", [hang_up_while_typing, hang_up_mid_screen,
                                 hang_up_at_the_question, sighup, sigterm],
                         ids=lambda f: f.__name__)
def test_lost_carrier(run, board, how):
    door = remote(run, board)
    door.wait_prompt("caller")
    door.wait_prompt()
    how(door)
    door.wait_local(LOST_CARRIER)
    ended_cleanly(door)
    _, y = door.local.find(LOST_CARRIER)
    assert pc_attr(door.local.cell(1, y)) == 12
    # The message is the local screen's only: the line is gone.
    assert LOST_CARRIER.encode() not in door.caller_raw


def test_hang_up_under_faketime(run, board):
    door = remote(run, board, faketime=SPEED)
    door.wait_prompt("caller")
    door.wait_prompt()
    hang_up_while_typing(door)
    door.wait_local(LOST_CARRIER, TIMEOUT)
    ended_cleanly(door)


@pytest.mark.parametrize("how", ["ctrl-c", "sigint"])
def test_ctrl_break_ends_with_255(run, board, how):
    door = remote(run, board, faketime=None)
    door.wait_prompt("caller")
    door.wait_prompt()
    door.key_local("jo")
    door.wait(lambda: door.caller_raw.endswith(b"jo"), what="the echo")
    if how == "ctrl-c":
        door.key_local("\x03")
    else:
        door.proc.send_signal(signal.SIGINT)
    assert door.exit_code() == 255
    assert door.local.find("^C") is not None
    assert door.termios_now() == door.termios_before
