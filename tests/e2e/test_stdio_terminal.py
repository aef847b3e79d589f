"""A board that gives the door its caller on a terminal as standard input and output (the
board's pty), standard error on the same terminal: the caller sees nothing of the sysop's
start-up report, the caller's screens start at the left margin of the raw terminal, and the
terminal is put back at the end."""

import os
import pty
import select
import subprocess
import termios
import time

import pyte

from harness import QSCAN


def read_for(fd, stream, seconds, until=None):
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            return
        if not data:
            return
        stream.feed(data)
        if until and until():
            return


def test_the_caller_on_a_stdio_terminal_sees_no_report(board):
    board.write_dorinfo(node="1", baud=38400, graphics=1)
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    door = subprocess.Popen([QSCAN, board.root, "1"], stdin=slave, stdout=slave, stderr=slave,
                            env=dict(os.environ, FOSSIL_COM1="stdio", TERM="xterm"),
                            start_new_session=True)
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    prompt = "Which user's information would you like to view?"
    read_for(master, stream, 20, lambda: any(prompt in row for row in screen.display))
    rows = [row.rstrip() for row in screen.display]
    text = "\n".join(rows)
    for report in ("Operating under", "Reading user information", "Using Quillscan", board.root):
        assert report not in text, rows
    # The caller's banner starts at the margin.
    assert rows.count("Quillscan v1.0") == 1, rows
    assert prompt in rows
    os.write(master, b"\r")
    assert door.wait(timeout=10) == 0
    assert termios.tcgetattr(slave) == before
    os.close(slave)
    os.close(master)
