"""Remote calls: the exact bytes on the caller's line in ANSI, AVATAR and plain mode, the line
on an inherited socket, on TCP and behind telnet, and the local screen beside it."""

import re
import termios

import pytest

from harness import (BOARD_NAME, COPYRIGHT, PROMPT, RELEASE, TITLE, TelnetFilter, avt, pc_attr,
                     sgr)

CRLF = b"\r\n"

ANSI_BANNER = (sgr("1;36;40") + TITLE.encode() + CRLF + sgr("0;36;40") + COPYRIGHT.encode()
               + CRLF + sgr("1;30;40") + RELEASE.encode() + CRLF + CRLF)
ANSI_PROMPT = sgr("0;40") + PROMPT.encode() + CRLF + sgr("1;30;40") + b":" + sgr("1;37;40")

LABEL, VALUE = sgr("0;40"), sgr("1;37;40")


def ansi_field(label, value, pad=None):
    value = value.encode("cp437")
    if pad:
        value = value.ljust(pad)
    return LABEL + label.encode() + VALUE + value


# What the caller's line carries for "john smith" and Enter, from the echo to the next colon.
ANSI_JOHN_SMITH = (
    b"john smith" + CRLF
    + sgr("0;40") + b"Looking up " + sgr("1;37;40") + b"John Smith" + sgr("1;30;40") + b" ..."
    + CRLF + CRLF
    + sgr("0;36;40") + b"User Information for " + sgr("1;36;40") + b"JOHN SMITH"
    + sgr("1;30;40") + b" ..." + CRLF + b"\xc4" * 78 + CRLF
    + ansi_field("Real Name:   ", "John Quincy Smith") + CRLF
    + ansi_field("Location:    ", "Springfield, Illinois", 30)
    + ansi_field("Language:     ", "English") + CRLF
    + ansi_field("Birthdate:   ", "04/12/68", 30) + ansi_field("Gender:       ", "Male") + CRLF
    + ansi_field("Last Call:   ", "11/03/2026 at 21:14:09", 30)
    + ansi_field("First Call:   ", "01/15/93") + CRLF
    + ansi_field("Total Time:  ", "48213", 30) + ansi_field("Total Calls:  ", "1287") + CRLF
    + CRLF + CRLF + ANSI_PROMPT)

ANSI_NOT_FOUND = (
    b"nobody" + CRLF
    + sgr("0;40") + b"Looking up " + sgr("1;37;40") + b"Nobody" + sgr("1;30;40") + b" ..."
    + CRLF + CRLF
    + sgr("0;40") + b'The username "' + sgr("1;37;40") + b"nobody" + sgr("0;40")
    + b'" does no exist on ' + sgr("1;37;40") + BOARD_NAME.encode() + CRLF + CRLF + ANSI_PROMPT)


def remote(run, board, graphics=1, line="fd", local="pty", **kw):
    board.write_dorinfo(graphics=graphics)
    return run([".", "1", "50"], board.root, line=line, local=local,
               avatar=(graphics == 2), **kw)


def test_ansi_call_sends_the_exact_colour_sequences(run, board):
    door = remote(run, board)
    door.wait_prompt("caller")
    assert bytes(door.caller_raw) == ANSI_BANNER + ANSI_PROMPT

    door.key_caller("john smith\r")
    door.wait_prompt("caller", count=2)
    mark = len(door.caller_raw)
    assert bytes(door.caller_raw) == ANSI_BANNER + ANSI_PROMPT + ANSI_JOHN_SMITH

    door.key_caller("nobody\r")
    door.wait_prompt("caller", count=3)
    assert bytes(door.caller_raw[mark:]) == ANSI_NOT_FOUND

    door.key_caller("\r")
    assert door.exit_code() == 0
    # Nothing after the last colour: the empty answer writes nothing more.
    assert door.caller_raw.endswith(ANSI_NOT_FOUND)
    assert door.termios_now() == door.termios_before


def test_banner_goes_to_the_caller_only_and_the_rest_to_both(run, board):
    door = remote(run, board)
    door.wait_prompt("caller")
    door.wait_prompt()
    screen = door.local.text()
    # The local screen has the local banner only.
    assert screen.count(TITLE) == 1 and screen.count(COPYRIGHT) == 1
    assert door.caller.find(TITLE) == (1, 1)
    assert door.caller.find(PROMPT) == (1, 5)
    assert PROMPT in door.local
    door.key_caller("john smith\r")
    door.wait_prompt("caller", count=2)
    door.wait_local("Total Calls:  1287")
    for row in ("Location:    Springfield, Illinois         Language:     English",
                "Total Time:  48213                         Total Calls:  1287"):
        assert row in door.caller.text() and row in door.local.text()
    # The status line shows the speed of the call.
    row = door.local.row(25)
    assert row[48:53] == "38400" and row[54:58] == "Ansi"
    door.key_caller("\r")
    assert door.exit_code() == 0


def test_keys_from_both_keyboards_make_one_answer(run, board):
    door = remote(run, board)
    door.wait_prompt("caller")
    door.wait_prompt()
    door.key_caller("john ")
    door.wait(lambda: b"john " in door.caller_raw, what="the caller's echo")
    door.key_local("smith\r")
    door.wait_caller("User Information for JOHN SMITH ...")
    door.wait_local("User Information for JOHN SMITH ...")
    door.wait_prompt("caller", count=2)
    door.key_local("\r")
    assert door.exit_code() == 0


def test_avatar_call(run, board):
    door = remote(run, board, graphics=2)
    door.wait_prompt("caller")
    banner = (avt(11) + TITLE.encode() + CRLF + avt(3) + COPYRIGHT.encode() + CRLF + avt(8)
              + RELEASE.encode() + CRLF + CRLF)
    prompt = avt(7) + PROMPT.encode() + CRLF + avt(8) + b":" + avt(15)
    assert bytes(door.caller_raw) == banner + prompt
    door.key_caller("john smith\r")
    door.wait_prompt("caller", count=2)
    info = bytes(door.caller_raw[len(banner + prompt):])
    assert info.startswith(b"john smith" + CRLF + avt(7) + b"Looking up " + avt(15)
                           + b"John Smith" + avt(8) + b" ..." + CRLF + CRLF + avt(3)
                           + b"User Information for " + avt(11) + b"JOHN SMITH" + avt(8)
                           + b" ..." + CRLF + b"\xc4" * 78 + CRLF + avt(7) + b"Real Name:   "
                           + avt(15) + b"John Quincy Smith" + CRLF)
    assert info.endswith(CRLF + CRLF + prompt)
    assert b"\x1b" not in door.caller_raw
    # Colour commands translated for the caller's screen.
    x, y = door.caller.find("Real Name:")
    assert pc_attr(door.caller.cell(1, y)) == 7 and pc_attr(door.caller.cell(14, y)) == 15
    door.wait(lambda: door.local.row(25)[54:58] == "Avt0", what="Avt0 on the status line")
    door.key_caller("\r")
    assert door.exit_code() == 0


def test_plain_call_sends_no_colour(run, board):
    door = remote(run, board, graphics=0)
    door.wait_prompt("caller")
    assert bytes(door.caller_raw) == (TITLE.encode() + CRLF + COPYRIGHT.encode() + CRLF
                                      + RELEASE.encode() + CRLF + CRLF + PROMPT.encode()
                                      + CRLF + b":")
    door.key_caller("john smith\r")
    door.wait_prompt("caller", count=2)
    assert b"\x1b" not in door.caller_raw and b"\x16" not in door.caller_raw
    assert b"\r\n" + b"-" * 78 + b"\r\n" in door.caller_raw
    assert "Location:    Springfield, Illinois         Language:     English" in door.caller
    door.wait(lambda: door.local.row(25)[54:58] == "Mono", what="Mono on the status line")
    door.key_caller("\r")
    assert door.exit_code() == 0


@pytest.mark.parametrize("line", ["tcp", "telnet-tcp"])
def test_call_over_tcp(run, board, line):
    door = remote(run, board, line=line)
    door.wait_prompt("caller")
    door.key_caller("john smith\r")
    door.wait_caller("Total Time:  48213                         Total Calls:  1287")
    door.wait_prompt("caller", count=2)
    door.key_caller("\r")
    assert door.exit_code() == 0


def test_telnet_line(run, board):
    # A location with the code page's last character, 0xFF, which telnet must send doubled.
    board.write_users([{"name": "IAC TESTER", "location": "Gate\u00a0House", "language": "X"}])
    door = remote(run, board, line="telnet")
    door.wait_prompt("caller")
    # The door asks for echo and character-at-a-time before anything else.
    opening = bytes(door.caller_raw[:door.caller_raw.index(b"\x1b")])
    filt = TelnetFilter()
    assert filt.feed(opening) == b""
    assert {(251, 1), (251, 3), (253, 3)} <= set(filt.commands)
    # Negotiation and a subnegotiation from the caller in the middle of the name, and Enter
    # as CR NUL: none of it reaches the door as keys.
    door.key_caller(b"iac \xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
                    b"tes\xff\xfb\x18ter\r\x00")
    door.wait_caller("User Information for IAC TESTER ...")
    door.wait_prompt("caller", count=2)
    assert b"Gate\xff\xffHouse" in door.caller_raw
    assert "Location:    Gate\u00a0House" in door.caller.text()
    door.wait_local(":iac tester")
    door.key_caller("\r\x00")
    assert door.exit_code() == 0


def test_start_up_report_names_the_line(run, board):
    door = remote(run, board, line="telnet", local="pipe")
    door.wait_prompt("caller")
    # The sysop's report and the caller's line are two outputs: the report line may follow the
    # prompt by a moment.
    using = re.compile(r"Using Quillscan line \(telnet/fd\) \d+ on port 1, "
                       r"connected at 38400 bps\.")
    door.wait(lambda: using.search(door.stdout.decode()), what="the report's line")
    door.key_caller("\r")
    assert door.exit_code() == 0


def test_call_on_a_pty_device_is_set_raw_and_put_back(run, board):
    door = remote(run, board, line="pty")
    door.wait_prompt("caller")
    assert bytes(door.caller_raw) == ANSI_BANNER + ANSI_PROMPT
    raw = door.line_termios_now()
    assert raw != door.line_termios_before
    # No echo, no CR/LF translation, no signal keys, 8 data bits.
    assert not raw[3] & (termios.ECHO | termios.ICANON | termios.ISIG)
    assert not raw[0] & (termios.ICRNL | termios.INLCR) and not raw[1] & termios.OPOST
    assert raw[2] & termios.CSIZE == termios.CS8
    door.key_caller("john smith\r")
    door.wait_prompt("caller", count=2)
    assert bytes(door.caller_raw) == ANSI_BANNER + ANSI_PROMPT + ANSI_JOHN_SMITH
    door.key_caller("\r")
    assert door.exit_code() == 0
    assert door.line_termios_now() == door.line_termios_before


@pytest.mark.parametrize("value", [None, "fd:99", "tcp:127.0.0.1:1", "/nonexistent/tty"],
                         ids=["unset", "closed-fd", "refused", "no-device"])
def test_port_without_a_line_is_a_failed_start(run, board, value):
    # Exit 1 as any start that fails (it was 0, a lost carrier, before a line that cannot be
    # reached counted as a failure).
    board.write_dorinfo()
    env = {"FOSSIL_COM1": value} if value else {}
    door = run([".", "1", "50"], board.root, env=env)
    door.wait_local("No line on port 1, aborting ...")
    assert door.exit_code() == 1
    assert "Lost Carrier" not in door.local.text()
    assert door.termios_now() == door.termios_before


@pytest.mark.parametrize("line", ["stdio", "telnet-stdio"])
def test_call_on_standard_input_and_output(run, board, line):
    door = remote(run, board, line=line)
    door.wait_prompt("caller")
    if line == "stdio":
        assert bytes(door.caller_raw) == ANSI_BANNER + ANSI_PROMPT
    # The banner and the report go to standard error, never to the caller.
    report = door.stderr.decode()
    assert TITLE in report and "Reading user information from .\\Temp1\\DorInfo1.Def." in report
    assert b"Operating under" not in door.caller_raw
    door.key_caller("john smith\r")
    door.wait_caller("Total Time:  48213                         Total Calls:  1287")
    door.wait_prompt("caller", count=2)
    door.key_caller("\r")
    assert door.exit_code() == 0
