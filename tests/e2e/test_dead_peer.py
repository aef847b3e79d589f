"""A caller's TCP connection that vanishes without a FIN or a reset (the network between goes
dead): the door's keepalive finds it and the call ends as a lost carrier, well within three
minutes. The door runs in a network namespace of its own, reached from here through a relay to
a Unix socket; taking the namespace's loopback down drops every packet of the connection.

The kernel's keepalive timers cannot be sped up, so this test takes about two minutes."""

import os
import select
import shutil
import socket
import subprocess
import time

import pytest

from harness import PROMPT, QSCAN

PORT = 2399
LIMIT = 180.0


def namespaces_available():
    if not shutil.which("unshare") or not shutil.which("nsenter") or not shutil.which("socat"):
        return False
    return subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0


@pytest.mark.skipif(not namespaces_available(), reason="needs unshare -n, nsenter and socat")
def test_a_connection_that_goes_dead_ends_the_door(board):
    board.write_dorinfo()
    path = board.path("peer.sock")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(1)
    script = (f"ip link set lo up && "
              f"socat TCP-LISTEN:{PORT},bind=127.0.0.1 UNIX-CONNECT:{path} & "
              f"for i in $(seq 50); do ss -ltn | grep -q :{PORT} && break; sleep 0.1; done; "
              f"exec {QSCAN} . 1 50")
    env = {k: v for k, v in os.environ.items() if not k.startswith("FOSSIL_COM")}
    env.update(FOSSIL_COM1=f"tcp:127.0.0.1:{PORT}", QSCAN_CHARSET="cp437")
    door = subprocess.Popen(["unshare", "-n", "sh", "-c", script], cwd=board.root, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        listener.settimeout(20)
        caller, _ = listener.accept()
        seen = b""
        deadline = time.monotonic() + 20
        while PROMPT.encode() not in seen and time.monotonic() < deadline:
            if select.select([caller], [], [], 0.5)[0]:
                seen += caller.recv(65536)
        assert PROMPT.encode() in seen
        subprocess.run(["nsenter", "-t", str(door.pid), "-n", "ip", "link", "set", "lo", "down"],
                       check=True)
        dead = time.monotonic()
        assert door.wait(LIMIT) == 0
        # Before the inactivity limit (three minutes) could have ended it.
        assert time.monotonic() - dead < 170
    finally:
        try:
            os.killpg(door.pid, 9)  # the door if it is still there, and the relay
        except ProcessLookupError:
            pass
        door.wait()
        listener.close()
