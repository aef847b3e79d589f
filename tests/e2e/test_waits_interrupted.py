"""Every wait of the door ends at once for a Ctrl-C (typed on the sysop's keyboard, or SIGINT)
and for a request to stop (SIGTERM), the waits of the start too: a TCP connect to a peer that
never answers and a name lookup that never answers end the door within half a second, with
both terminals as found."""

import signal
import socket

import pytest

from fault_support import seconds_to_exit, send_signal
from test_line_settings import blackhole_wrap

WITHIN = 0.5  # well inside the connect's bound of 10 s


def filtered_port():
    """A port on 127.0.0.1 whose SYNs are dropped, so that a connect to it hangs: a listener
    with a backlog of 0 whose accept queue is already full (nothing is ever accepted)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    fillers = []
    for _ in range(2):
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex(("127.0.0.1", port))
        fillers.append(c)
    probe = socket.socket()
    probe.settimeout(0.3)
    try:
        probe.connect(("127.0.0.1", port))
        pytest.skip("the full accept queue still takes connections here")
    except (socket.timeout, TimeoutError):
        pass
    finally:
        probe.close()
    return port, [listener, probe] + fillers


def by_ctrl_c(door):
    door.key_local("\x03")


def by_sigint(door):
    send_signal(door, signal.SIGINT)


def by_sigterm(door):
    send_signal(door, signal.SIGTERM)


# Each: how the wait is ended and the exit code: a Ctrl-Break ends the door as ^C does (255),
# a request to stop ends the call as a lost carrier does (0).
ENDS = [(by_ctrl_c, 255), (by_sigint, 255), (by_sigterm, 0)]


@pytest.fixture(params=["connect", "lookup"])
def hanging_line(request, board, tmp_path):
    """Starts the door's driver on a line whose connect (a filtered port) or name lookup (a
    name server that never answers) never ends."""
    board.write_dorinfo()
    if request.param == "connect":
        port, held = filtered_port()
        request.addfinalizer(lambda: [s.close() for s in held])
        return {"env": {"FOSSIL_COM1": f"tcp:127.0.0.1:{port}"}}
    return {"wrap": blackhole_wrap(tmp_path),
            "env": {"FOSSIL_COM1": "tcp:caller.blackhole.test:23"}}


@pytest.mark.parametrize("end,code", ENDS, ids=[e.__name__ for e, _ in ENDS])
def test_a_wait_that_never_ends_by_itself_ends_at_once(run, board, hanging_line, end, code):
    door = run([".", "1", "50"], board.root, **hanging_line)
    door.wait_local("Initializing Fossil Communications Driver")
    door.pump(1.0)  # well inside the connect or the look-up
    assert door.proc.poll() is None
    end(door)
    took = seconds_to_exit(door)
    print(f"{end.__name__}: ended {took:.3f} s after it")
    assert took < WITHIN
    assert door.returncode == code
    assert door.termios_now() == door.termios_before
