"""The sysop's side that takes nothing: standard output or error a pipe whose reader has stopped
(or a full pipe in non-blocking mode), and a terminal that takes no output while signals keep
coming. The caller is served regardless, SIGTERM ends the door within a second, and every
bound on a write is a deadline that no signal moves."""

import os
import signal
import sys
import termios
import time

import pytest

from fault_support import END_WITHIN, seconds_to_exit, send_signal
from harness import LOST_CARRIER

LOOKUP = b"john smith\r"
INFO = "User Information for "

# Runs the door with descriptor FD on a pipe that is full, its read end kept open (in the door
# itself) and never read: "blocking" the door's write waits for a reader, "nonblocking" the
# pipe is in non-blocking mode, as a board may leave it.
STUCK_PIPE = r"""
import fcntl, os, sys
fd, mode = int(sys.argv[1]), sys.argv[2]
r, w = os.pipe()
fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
os.set_blocking(w, False)
try:
    while True:
        os.write(w, b"x" * 512)
except BlockingIOError:
    pass
os.set_blocking(w, mode == "blocking")
os.dup2(w, fd)
os.close(w)
os.set_inheritable(r, True)
os.execvp(sys.argv[3], sys.argv[3:])
"""


def stuck_pipe(fd, mode):
    return [sys.executable, "-c", STUCK_PIPE, str(fd), mode]


def unwritable_log(short_dir):
    """A call log that cannot be written: the door says so on standard error."""
    return {"QSCAN_LOG": os.path.join(short_dir, "no", "such", "calls.log")}


def both_terminals_as_found(door):
    assert door.termios_now() == door.termios_before


@pytest.mark.parametrize("mode", ["nonblocking", "blocking"])
def test_standard_error_that_takes_nothing_holds_neither_caller_nor_end(
        run, board, short_dir, mode):
    # The local screen on the sysop's terminal, standard error a pipe no one reads: the call
    # log's complaint cannot be written, and the caller still gets every screen.
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", env=unwritable_log(short_dir),
               wrap=stuck_pipe(2, mode))
    door.wait_prompt("caller")
    door.key_caller(LOOKUP)
    door.wait(lambda: INFO.encode() in door.caller_raw, what="the user's screen")
    door.wait_prompt("caller", count=2)
    send_signal(door, signal.SIGTERM)
    took = seconds_to_exit(door)
    print(f"{mode}: ended {took:.3f} s after SIGTERM")
    assert took < 1.0
    assert door.returncode == 0
    assert LOST_CARRIER in door.local
    both_terminals_as_found(door)


def test_standard_output_whose_reader_stopped_holds_neither_caller_nor_end(run, board):
    # No terminal: the console's plain text goes to standard output, a pipe no one reads.
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe",
               wrap=stuck_pipe(1, "blocking"))
    door.wait_prompt("caller")
    door.key_caller(LOOKUP)
    door.wait(lambda: INFO.encode() in door.caller_raw, what="the user's screen")
    send_signal(door, signal.SIGTERM)
    took = seconds_to_exit(door)
    print(f"ended {took:.3f} s after SIGTERM")
    assert took < 1.0
    assert door.returncode == 0


def test_a_stuck_terminal_bounds_the_end_though_signals_keep_coming(run, board, short_dir):
    # The sysop's terminal stops taking output; the call log's complaint waits for the end of
    # the process (it would be drawn over the screen), where the terminal still takes nothing.
    # A new terminal size every 400 ms wakes each wait of the end: the bounds hold all the same.
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", env=unwritable_log(short_dir))
    door.wait_prompt("caller")
    door.wait_prompt()
    termios.tcflow(door.slave, termios.TCOOFF)
    try:
        for n in range(1, 9):  # enough output to fill what the terminal holds
            door.key_caller(LOOKUP)
            door.wait(lambda: door.caller_raw.count(INFO.encode()) >= n, what=f"screen {n}")
        door.hang_up()
        started = time.monotonic()
        next_signal = started
        while door.proc.poll() is None and time.monotonic() - started < 3 * END_WITHIN:
            if time.monotonic() >= next_signal:
                os.kill(door.proc.pid, signal.SIGWINCH)
                next_signal += 0.4
            door.pump(0.02)
        took = time.monotonic() - started
        print(f"ended {took:.3f} s after the hang-up")
        assert door.proc.poll() is not None, "qscan did not end while SIGWINCH kept coming"
        assert took < END_WITHIN
        door.drain()
        assert door.proc.returncode == 0
    finally:
        termios.tcflow(door.slave, termios.TCOON)
    both_terminals_as_found(door)
