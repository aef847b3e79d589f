"""Settings checked before anything reaches a caller: a line setting the door cannot read (a
port outside 1-65535, an unknown form), an unknown QSCAN_CHARSET and an unknown option each
end the start with exit 1 and a message naming the value, on standard error (and, for the
line, on the local screen beside the report), never on the caller's line. And the board's own
TCP socket, handed down as fd:N, keeps its socket options after the call, however it ends."""

import signal
import socket

import pytest

from fault_support import seconds_to_exit, send_signal

BOGUS = "qscan: --bogus: unknown option (qscan --help lists the options)"


def line_message(value, reason):
    return f"qscan: FOSSIL_COM1={value}: {reason}"


def charset_message(value):
    return f"qscan: QSCAN_CHARSET={value}: unknown character set (auto, cp437 or utf8)"


# Each: the door's environment, its line kind (None: FOSSIL_COM1 is the value given) and the
# message on standard error.
REFUSED = [
    ({"FOSSIL_COM1": "tcp:127.0.0.1:99999"}, None,
     line_message("tcp:127.0.0.1:99999", "port 99999 is not in 1-65535")),
    ({"FOSSIL_COM1": "telnet:tcp:127.0.0.1:0"}, None,
     line_message("telnet:tcp:127.0.0.1:0", "port 0 is not in 1-65535")),
    ({"FOSSIL_COM1": "tcp:127.0.0.1:telnet"}, None,
     line_message("tcp:127.0.0.1:telnet", "port telnet is not a number")),
    ({"FOSSIL_COM1": "tpc:127.0.0.1:23"}, None, line_message("tpc:127.0.0.1:23", "unknown form")),
    ({"FOSSIL_COM1": "fd:x"}, None, line_message("fd:x", "not a descriptor number")),
    ({"QSCAN_CHARSET": "latin9"}, "fd", charset_message("latin9")),
    ({"QSCAN_CHARSET": "UTF-16"}, "telnet", charset_message("UTF-16")),
]


@pytest.mark.parametrize("env,line,message", REFUSED,
                         ids=["port-99999", "port-0", "port-name", "unknown-form",
                              "fd-not-a-number", "charset-latin9", "charset-utf16"])
def test_a_wrong_setting_ends_the_start_naming_it(run, board, env, line, message):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line=line, local="pipe", env=env)
    assert door.exit_code() == 1
    assert door.stderr.decode() == message + "\n"
    stdout = door.stdout.decode()
    assert "Viewing of real names requires s50." in stdout  # the report up to the line
    assert "Using " not in stdout.split("requires s50.")[1]
    assert message not in stdout
    assert bytes(door.wire) == b""  # nothing reached the caller: no probe, no negotiation


def test_a_wrong_port_is_on_the_local_screen_and_then_standard_error(run, board):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, env={"FOSSIL_COM1": "tcp:127.0.0.1:99999"})
    assert door.exit_code() == 1
    message = line_message("tcp:127.0.0.1:99999", "port 99999 is not in 1-65535")
    rows = [door.local.row(y).rstrip() for y in range(1, 26)]
    viewing = rows.index(" \u25a0 Viewing of real names requires s50.")
    assert rows[viewing + 1] == message, rows
    after_screen = bytes(door.local_raw).rsplit(b"\x1b[?25h", 1)[1]
    assert after_screen.count(message.encode()) == 1, after_screen
    assert door.termios_now() == door.termios_before


@pytest.mark.parametrize("args", [["--bogus"], ["-x", "1", "50"], [".", "1", "--verbose"]],
                         ids=["long", "short", "after-the-board"])
def test_an_unknown_option_ends_the_start_naming_it(run, board, args):
    board.write_dorinfo()
    door = run(args, board.root, line="fd", local="pipe")
    assert door.exit_code() == 1
    named = next(a for a in args if a.startswith("-"))
    assert door.stderr.decode() == BOGUS.replace("--bogus", named) + "\n"
    assert door.stdout.decode() == ""  # not even the banner
    assert bytes(door.wire) == b""


# -- the board's own socket ------------------------------------------------------------------

OPTIONS = [(socket.SOL_SOCKET, socket.SO_KEEPALIVE), (socket.IPPROTO_TCP, socket.TCP_KEEPIDLE),
           (socket.IPPROTO_TCP, socket.TCP_KEEPINTVL), (socket.IPPROTO_TCP, socket.TCP_KEEPCNT),
           (socket.IPPROTO_TCP, socket.TCP_USER_TIMEOUT), (socket.IPPROTO_TCP, socket.TCP_NODELAY)]
DURING_THE_CALL = [1, 30, 10, 6, 90000]


def options(sock):
    return [sock.getsockopt(level, name) for level, name in OPTIONS]


def set_options(sock, values):
    for (level, name), value in zip(OPTIONS, values):
        sock.setsockopt(level, name, value)


# The board's settings: a few of its own, or the system's defaults as a fresh socket has them.
BOARD_SETTINGS = {"own": [1, 600, 20, 4, 5000, 1], "defaults": None}


@pytest.mark.parametrize("end", ["empty-answer", "SIGTERM"])
@pytest.mark.parametrize("settings", list(BOARD_SETTINGS), ids=list(BOARD_SETTINGS))
def test_the_boards_tcp_socket_keeps_its_options(run, board, settings, end):
    board.write_dorinfo()
    found = []

    def prepare(sock):
        if BOARD_SETTINGS[settings] is not None:
            set_options(sock, BOARD_SETTINGS[settings])
        found.extend(options(sock))

    door = run([".", "1", "50"], board.root, line="telnet-tcp-fd", local="pipe",
               prepare=prepare)
    before = found
    door.wait_prompt("caller")
    assert options(door.board_sock)[:5] == DURING_THE_CALL
    if end == "SIGTERM":
        send_signal(door, signal.SIGTERM)
        seconds_to_exit(door)
    else:
        door.key_caller("\r")
        assert door.exit_code() == 0
    assert options(door.board_sock) == before
