"""The caller hangs up: at every point of a call the door ends with exit 0 within two seconds and
leaves the sysop's terminal (and a pty line) as it found it, also when the caller stopped
reading while a screen was being sent."""

import socket
import struct

import pytest

from fault_support import (END_WITHIN, seconds_to_exit, small_socket_buffers, stop_reading,
                           wait_stalled)
from harness import LOST_CARRIER, TITLE

LOOKUP = b"john smith\r"
INFO = b"User Information for "
SCREEN_BYTES = 900  # a little less than the line carries for one lookup of John Smith
SPEED = 20  # libfaketime's speed-up where the idle clock has to run


def wait_echo(door, data):
    door.wait(lambda: door.caller_raw.endswith(data), what=f"the echo {data!r}")


def at_once(door):
    pass  # the line is dead before the door opens it


def during_report(door):
    door.wait_local("Reading user information from")


def during_driver_wait(door):
    # The status row names the driver during the one-second wait of the door's opening.
    door.wait(lambda: " Driver: " in door.local.row(25), what="the driver on the status row")


def during_banner(door):
    door.wait_caller_raw(TITLE.encode())


def at_prompt(door):
    door.wait_prompt("caller")


def at_second_prompt(door):
    at_prompt(door)
    door.key_caller(LOOKUP)
    door.wait_prompt("caller", count=2)


def typing_one_key(door):
    at_prompt(door)
    door.key_caller("j")
    wait_echo(door, b"j")


def typing_full_line(door):
    at_prompt(door)
    door.key_caller("x" * 40)
    wait_echo(door, b"x" * 36)


def typing_after_edits(door):
    at_prompt(door)
    door.key_caller("abc def\x19gh\x08\x18zz\tq")
    wait_echo(door, b"q")


def lookup_announced(door):
    at_prompt(door)
    door.key_caller(LOOKUP)
    door.wait_caller_raw(b"Looking up ")


def mid_screen(door):
    at_prompt(door)
    door.key_caller(LOOKUP * 200)
    door.wait(lambda: door.caller_raw.count(INFO) >= 3, what="three screens")


def not_found_message(door):
    at_prompt(door)
    door.key_caller("nobody\r")


def empty_answer(door):
    at_prompt(door)
    door.key_caller("\r")  # the door's own end has begun: the hang-up races its flush


def half_close(door):
    at_prompt(door)
    door.sock.shutdown(socket.SHUT_WR)  # the caller's end of stream; it still reads


def tcp_reset(door):
    at_prompt(door)
    door.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def telnet_lone_iac(door):
    at_prompt(door)
    door.key_caller(b"jo\xff")
    wait_echo(door, b"jo")


def telnet_will_without_option(door):
    at_prompt(door)
    door.key_caller(b"jo\xff\xfb")
    wait_echo(door, b"jo")


def telnet_open_subnegotiation(door):
    at_prompt(door)
    door.key_caller(b"jo\xff\xfa\x18" + b"y" * 5000)
    wait_echo(door, b"jo")


def telnet_cr_before_nul(door):
    at_prompt(door)
    door.key_caller(b"nobody\r")
    door.wait_caller_raw(b"Looking up ")


def idle_warning(door):
    typing_one_key(door)
    door.wait_caller_raw(b"j\x07\x07", timeout=120)  # the bells, two minutes idle


POINTS = [
    (at_once, "fd"),
    (during_report, "fd"),
    (during_driver_wait, "fd"),
    (during_banner, "fd"),
    (at_prompt, "fd"),
    (at_prompt, "telnet"),
    (at_prompt, "tcp"),
    (at_prompt, "pty"),
    (at_second_prompt, "telnet-tcp"),
    (typing_one_key, "fd"),
    (typing_full_line, "telnet"),
    (typing_after_edits, "fd"),
    (lookup_announced, "fd"),
    (mid_screen, "fd"),
    (mid_screen, "pty"),
    (not_found_message, "telnet"),
    (empty_answer, "fd"),
    (half_close, "fd"),
    (tcp_reset, "tcp"),
    (telnet_lone_iac, "telnet"),
    (telnet_will_without_option, "telnet"),
    (telnet_open_subnegotiation, "telnet"),
    (telnet_cr_before_nul, "telnet"),
    (idle_warning, "fd"),
]


def ended_at_once(door, took, lost_carrier=True):
    assert door.returncode == 0
    assert took < END_WITHIN
    assert door.termios_now() == door.termios_before
    if lost_carrier:
        assert LOST_CARRIER in door.local
    assert door.local.row(25).strip() == ""


@pytest.mark.parametrize("point,line", POINTS, ids=[f"{p.__name__}-{line}" for p, line in POINTS])
def test_hang_up_ends_the_door_at_once(run, board, point, line):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line=line,
               faketime=SPEED if point is idle_warning else None)
    if line.endswith("tcp"):
        door.ensure_connected()
    point(door)
    if point is not half_close:
        door.hang_up()
    took = seconds_to_exit(door)
    print(f"ended {took:.3f} s after the hang-up")
    ended_at_once(door, took, lost_carrier=point is not empty_answer)


# On a socket pair both ends get small buffers; over TCP the caller's receive buffer is small
# and the door's send buffer as the system sizes it, so more screens are asked for.
@pytest.mark.parametrize("line,lookups", [("fd", 100), ("telnet", 100), ("tcp", 350)])
def test_hang_up_while_blocked_on_a_caller_who_stopped_reading(run, board, line, lookups):
    board.write_dorinfo()
    with small_socket_buffers():
        door = run([".", "1", "50"], board.root, line=line)
    if line == "tcp":
        door.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        door.ensure_connected()
    at_prompt(door)
    # Many lookups at once, then the caller reads no more: the screens pile up on the line.
    door.key_caller(LOOKUP * lookups)
    sock = stop_reading(door)
    level = wait_stalled(door, sock)
    # What reached the caller is far less than the screens asked for: the door is held in its
    # send, not waiting at the question.
    assert len(door.caller_raw) + level < lookups * SCREEN_BYTES
    if line == "tcp":
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()
    took = seconds_to_exit(door)
    print(f"ended {took:.3f} s after the hang-up of a stalled caller")
    ended_at_once(door, took)
