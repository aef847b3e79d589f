"""A caller's TCP connection that vanishes without a FIN or a reset (the network between goes
dead): the door's keepalive finds it and the call ends as a lost carrier, well within three
minutes. The door runs in a network namespace of its own, reached from here through a relay to
a Unix socket; a blackhole queue on the namespace's loopback then drops every packet of the
connection (as a dead route would: the sender sees no error).

The kernel's keepalive timers cannot be sped up, so this test takes about a minute and a half."""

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
    if not all(shutil.which(tool) for tool in ("unshare", "nsenter", "socat", "tc", "ip")):
        return False
    probe = "ip link set lo up && tc qdisc replace dev lo root blackhole"
    return subprocess.run(["unshare", "-n", "sh", "-c", probe],
                          capture_output=True).returncode == 0


@pytest.mark.skipif(not namespaces_available(),
                    reason="needs network namespaces, tc's blackhole queue and socat")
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
        subprocess.run(["nsenter", "-t", str(door.pid), "-n", "tc", "qdisc", "replace", "dev", "lo",
                        "root", "blackhole"], check=True)
        dead = time.monotonic()
        assert door.wait(LIMIT) == 0
        # Found by the keepalive (about 90 s), long before the inactivity limit (three minutes)
        # or its warning (two minutes, which sends to the caller) could play a part.
        assert time.monotonic() - dead < 110
    finally:
        try:
            os.killpg(door.pid, 9)  # the door if it is still there, and the relay
        except ProcessLookupError:
            pass
        door.wait()
        listener.close()
