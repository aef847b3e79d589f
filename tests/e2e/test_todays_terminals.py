"""Callers on today's terminals: the character set found by the probe at the start of a call
(a terminal that answers cursor position requests like a UTF-8 terminal, and one that does not
answer), UTF-8 names typed on the line and at the sysop's keyboard, DEL and the escape
sequences of cursor and function keys, the limits while the door waits for the first key, and
the sysop's screen on terminals of other sizes."""

import re
import signal

import pytest

from fault_support import seconds_to_exit, send_signal

from harness import IDLE_TIMEOUT, LOST_CARRIER, PROBE, TIME_LOW, TIME_UP, TITLE

DIVIDER = "\u2500" * 78
SILAS = [
    "User Information for SILAS UPTON ...",
    DIVIDER,
    "Real Name:   Silas \u00c5ngel Upton",
    "Location:    K\u00f6ln am Rhein                 Language:     German",
]
SPEED = 20
HANGUP_WITHIN = 0.5  # a hang-up ends every wait at once: well under the driver's wait of 1 s
TIMEOUT = 120.0


def call(run, board, terminal, graphics=1, line="fd", **kw):
    board.write_dorinfo(graphics=graphics)
    door = run([".", "1", "50"], board.root, line=line, avatar=(graphics == 2),
               caller_terminal=terminal, **kw)
    # What the board left on the caller's screen: the door starts behind it.
    door.caller.feed(b"BBS> ")
    return door


def caller_rows(door):
    return [door.caller.row(y).rstrip() for y in range(1, 26)]


def look_up_on_the_line(door, typed, count):
    door.key_caller(typed.encode("utf-8") + b"\r")
    door.wait_prompt("caller", count=count)


def test_a_utf8_terminal_gets_utf8(run, board):
    for graphics in (1, 2):
        door = call(run, board, "utf-8", graphics)
        door.wait_prompt("caller")
        assert door.probe_raw == PROBE + b"\b \b"  # one column: UTF-8
        # Nothing of the probe is left: the banner starts where the board's text ended.
        assert door.caller.row(1).rstrip() == "BBS> " + TITLE
        look_up_on_the_line(door, "silas upton", 2)
        rows = caller_rows(door)
        at = rows.index(SILAS[0])
        assert rows[at:at + 4] == SILAS, "\n".join(rows)
        # The same columns as on a code page 437 screen: Language at 44 behind Köln.
        assert rows[at + 3].index("Language:") == 43
        assert b"\xc4" not in door.caller_raw
        door.key_caller("\r")
        assert door.exit_code() == 0


def test_a_terminal_that_does_not_answer_gets_cp437(run, board):
    door = call(run, board, "cp437")
    door.wait_prompt("caller")
    assert door.probe_raw == PROBE + b"\b\b  \b\b"  # no answer: code page 437
    assert door.caller.row(1).rstrip() == "BBS> " + TITLE
    look_up_on_the_line(door, "silas upton", 2)
    rows = caller_rows(door)
    at = rows.index(SILAS[0])
    assert rows[at:at + 4] == SILAS, "\n".join(rows)
    assert b"\xc4" * 78 in door.caller_raw and b"K\x94ln" in door.caller_raw


def test_the_setting_overrides_the_probe(run, board):
    door = call(run, board, "utf-8", env={"QSCAN_CHARSET": "cp437"})
    door.wait_prompt("caller")
    assert door.probe_raw == b"" and not door.wire.startswith(b"\x1b[6n")
    look_up_on_the_line(door, "silas upton", 2)
    assert b"\xc4" * 78 in door.caller_raw


def test_a_utf8_name_typed_on_the_line_finds_the_user(run, board):
    door = call(run, board, "utf-8", line="telnet")
    door.wait_prompt("caller")
    look_up_on_the_line(door, "bj\u00f6rn \u00e5str\u00f6m", 2)
    assert "User Information for BJ\u00d6RN \u00c5STR\u00d6M ..." in caller_rows(door)
    # The echo went back as UTF-8.
    assert "bj\u00f6rn \u00e5str\u00f6m".encode() in door.caller_raw


def test_a_utf8_name_typed_at_the_local_keyboard_finds_the_user(run, board):
    door = run([".", "1", "50"], board.root)
    door.wait_prompt()
    door.key_local("bj\u00f6rn \u00e5str\u00f6m\r")
    door.wait_local("User Information for BJ\u00d6RN \u00c5STR\u00d6M ...")


def test_del_left_and_delete_erase_and_other_keys_leave_nothing(run, board):
    door = call(run, board, "utf-8", line="telnet")
    door.wait_prompt("caller")
    # As a client sends them: DEL for Backspace, Left and Delete; Up, F1 and Home between.
    door.key_caller(b"jx\x7foz\x1b[Dhny\x1b[3~ \x1b[A\x1bOP\x1b[H\x1b[1~\x1b[11~smith\r")
    door.wait_prompt("caller", count=2)
    rows = caller_rows(door)
    assert "User Information for JOHN SMITH ..." in rows, "\n".join(rows)
    assert ":john smith" in rows


# As an xterm sends them: Left and Delete erase; Up, Home, F1, F11 and F12 leave nothing (their
# scan codes are H, G, ;, 85h and 86h: none may be typed).
EXTENDED_KEYS = b"jx\x1b[Dohnz\x1b[3~\x1b[A\x1b[H\x1bOP\x1b[23~\x1b[24~ smith\r"


def test_extended_keys_at_the_local_keyboard_erase_or_leave_nothing(run, board):
    door = run([".", "1", "50"], board.root)
    door.wait_prompt()
    door.key_local(EXTENDED_KEYS)
    door.wait_local("User Information for JOHN SMITH ...")
    assert ":john smith" in door.local.text()


@pytest.mark.parametrize("graphics", [0, 3, -1])
def test_a_call_in_plain_text_or_an_unknown_emulation_gets_no_escape_byte(run, board, graphics):
    door = call(run, board, "utf-8", graphics)
    door.wait_prompt("caller")
    look_up_on_the_line(door, "john smith", 2)
    assert door.probe_raw == b""
    assert b"\x1b" not in door.wire


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_a_hang_up_in_the_probes_wait_ends_the_door_at_once(run, board, sig):
    # A terminal that does not answer: the wait would run its whole second.
    door = call(run, board, "cp437")
    door.wait(lambda: PROBE in door.wire, what="the probe")
    send_signal(door, sig)
    took = seconds_to_exit(door)
    print(f"ended {took:.3f} s after the signal")
    assert took < HANGUP_WITHIN
    assert LOST_CARRIER in door.local.text()


def test_a_caller_who_never_types_is_timed_out(run, board):
    door = call(run, board, "utf-8", faketime=SPEED)
    door.wait_prompt("caller")
    door.wait(lambda: door.caller_raw.endswith(b"\x07\x07\x07"), TIMEOUT, "three bells")
    door.wait(lambda: re.fullmatch(r"2:\d\d", door.local.row(25)[64:68]), TIMEOUT,
              "the idle field counting")
    door.wait_caller(IDLE_TIMEOUT, TIMEOUT)
    assert door.exit_code(TIMEOUT) == 0


def test_a_caller_with_a_minute_left_who_never_types_is_warned_and_ended(run, board):
    board.write_dorinfo(minutes=1)
    door = run([".", "1", "50"], board.root, line="fd", faketime=SPEED)
    door.wait_prompt("caller")
    door.wait_caller(TIME_LOW, TIMEOUT)
    door.wait(lambda: re.fullmatch(r"0:[0-5]\d  ", door.local.row(25)[73:79]), TIMEOUT,
              "the time field counting down")
    door.wait_caller(TIME_UP, TIMEOUT)
    assert door.exit_code(TIMEOUT) == 0


def status_row_at(door, row):
    text = door.local.row(row)
    return "KP:" in text and "TL:" in text and "Jane Doe" in text


def test_the_local_screen_on_terminals_of_other_sizes(run, board):
    for (cols, rows), status in (((80, 24), 24), ((80, 25), 25), ((120, 40), 25)):
        door = run([".", "1", "50"], board.root, size=(cols, rows))
        door.wait_prompt()
        door.wait(lambda: status_row_at(door, status), what=f"the status line at {cols}x{rows}")
        door.key_local("\r")
        assert door.exit_code() == 0
    door = run([".", "1", "50"], board.root, size=(60, 20))
    door.wait_local("Terminal too small: 60x20, needs 80x24")
    assert door.local.text().strip() == "Terminal too small: 60x20, needs 80x24"
    # Grown to 80x24: the screen, the question and the status line on the last row.
    door.resize(80, 24)
    door.wait_prompt()
    door.wait(lambda: status_row_at(door, 24), what="the status line after the resize")
    assert "Terminal too small" not in door.local.text()
    door.resize(60, 20)
    door.wait_local("Terminal too small: 60x20, needs 80x24")
    door.key_local("\r")
    assert door.exit_code() == 0
