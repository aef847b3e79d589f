"""tools/telnet_board.py: callers over loopback telnet, each on a node of its own."""

import os
import re
import signal
import socket
import subprocess
import time

from harness import PROMPT, QSCAN, SRC, TelnetFilter, strip_sgr

TOOL = os.path.join(SRC, "tools", "telnet_board.py")
TIMEOUT = 30


class TelnetBoard:
    def __init__(self, board, log_dir, *args):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", TOOL, "--port", "0", "--qscan", QSCAN, "--board", board.root,
             "--log-dir", str(log_dir), *map(str, args)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        first = self.proc.stdout.readline()
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", first)
        assert m, first
        self.port = int(m.group(1))

    def finish(self, sig=None):
        if sig:
            self.proc.send_signal(sig)
        out, _ = self.proc.communicate(timeout=TIMEOUT)
        return self.proc.returncode, out


class Caller:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.telnet = TelnetFilter()
        self.data = bytearray()
        self.closed = False

    def wait(self, predicate, what):
        deadline = time.monotonic() + TIMEOUT
        while not predicate():
            if self.closed or time.monotonic() > deadline:
                raise AssertionError(f"no {what}: {bytes(self.data[-300:])!r}")
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                self.closed = True
            self.data += self.telnet.feed(chunk)

    def wait_text(self, text):
        self.wait(lambda: text.encode("cp437") in strip_sgr(self.data), repr(text))

    def wait_closed(self):
        self.wait(lambda: self.closed, "end of the call")

    def send(self, data):
        self.sock.sendall(data)


def test_a_call_through_the_telnet_board(board, short_dir):
    before = board.digests()
    tb = TelnetBoard(board, short_dir, "--max-calls", 1)
    caller = Caller(tb.port)
    caller.wait_text(PROMPT)
    caller.wait_text(":")
    caller.send(b"john smith\r\x00")
    caller.wait_text("Total Time:  48213")
    caller.wait(lambda: caller.data.count(PROMPT.encode()) == 2, "the next question")
    caller.send(b"\r\x00")
    caller.wait_closed()
    code, out = tb.finish()
    assert code == 0, out
    assert re.search(r"node 1: call 1 ended, exit code 0", out), out
    # The door ran without a local screen: its report is in the call's log.
    (log,) = [f for f in os.listdir(short_dir) if f.endswith(".log")]
    with open(os.path.join(short_dir, log), encoding="utf-8") as f:
        text = f.read()
    assert re.search(r"Reading user information from /tmp/qscan-node1-\w+\\Temp1\\DorInfo1"
                     r"\.Def\.", text), text
    assert re.search(r"telnet/fd.* on port 1, connected at 38400 bps",
                     text)
    # Each call had a Telegard directory of its own; the board's files were left alone.
    assert board.digests() == before


def test_busy_nodes_and_stopping_the_board(board, short_dir):
    tb = TelnetBoard(board, short_dir, "--nodes", 1)
    first = Caller(tb.port)
    first.wait_text(PROMPT)
    second = Caller(tb.port)
    second.wait_text("All nodes are busy, please call again later.")
    second.wait_closed()
    # Ctrl-C on the board hangs up on the caller still on; the door ends through its
    # lost-carrier path.
    code, out = tb.finish(signal.SIGINT)
    first.wait_closed()
    assert code == 0, out
    assert "turned away: all nodes busy" in out
    assert re.search(r"node 1: call 1 ended, exit code 0", out), out


def test_a_port_in_use_is_said_plainly(board, short_dir):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        out = subprocess.run(["/usr/bin/python3", TOOL, "--port", str(port), "--qscan", QSCAN,
                              "--board", board.root, "--log-dir", str(short_dir)],
                             capture_output=True, text=True, timeout=TIMEOUT)
    assert out.returncode == 1
    assert "Traceback" not in out.stderr + out.stdout
    assert out.stderr == (f"telnet_board: port {port} on 127.0.0.1 is already in use (another "
                          "board or program listens there); pick another with --port\n")


def test_calls_at_once_give_one_whole_line_per_event(board, short_dir):
    tb = TelnetBoard(board, short_dir, "--nodes", 4, "--max-calls", 4)
    callers = [Caller(tb.port) for _ in range(4)]
    for caller in callers:
        caller.wait_text(PROMPT)
    for caller in callers:
        caller.send(b"\r\x00")
    for caller in callers:
        caller.wait_closed()
    code, out = tb.finish()
    assert code == 0, out
    lines = out.splitlines()
    assert all(line.startswith("telnet_board: ") for line in lines), out
    for node in range(1, 5):
        assert sum(bool(re.fullmatch(rf"telnet_board: node {node}: call \d ended, exit code 0",
                                     line)) for line in lines) == 1, out
