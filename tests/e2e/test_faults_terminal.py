"""The sysop's terminal and the process around it, under faults: a terminal that takes no output
(the door goes on and every way of ending still acts), every signal that ends a process, a stop
and a continue (SIGTSTP, SIGCONT), descriptors 0-2 closed at start, the line named on the
sysop's own descriptor, and a Ctrl-C during the door's own waits. However it ends, both the
sysop's terminal and a terminal line are left as they were found."""

import os
import signal
import sys
import termios

import pytest

from fault_support import END_WITHIN, LockHolder, seconds_to_exit, send_signal
from harness import LOST_CARRIER, PROMPT, TIME_UP
from test_faults_signals import driver_wait, retrying_config, showing_credits

LOOKUP = b"john smith\r"
INFO = "User Information for "
SPEED = 20  # libfaketime: a minute of the call in three seconds


def at_prompt(door):
    door.wait_prompt("caller")
    door.wait_prompt()


def both_terminals_as_found(door):
    assert door.termios_now() == door.termios_before
    if door.line_slave is not None:
        assert door.line_termios_now() == door.line_termios_before


def process_state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_state(door, state):
    door.wait(lambda: process_state(door.proc.pid) == state, what=f"process state {state}")


# ---------------------------------------------------------------------------------------------
# A sysop's terminal that takes no output


def lookups_while_stopped(door, count=12):
    """The sysop's terminal stops taking output (as Scroll Lock or a frozen session would); the
    caller goes on looking up names and gets every screen."""
    at_prompt(door)
    termios.tcflow(door.slave, termios.TCOOFF)
    door.pump(0.2)  # what the terminal had taken before it stopped (a status tick, say)
    shown = len(door.local_raw)
    for n in range(1, count + 1):
        door.key_caller(LOOKUP)
        door.wait(lambda: door.caller_raw.count(INFO.encode()) >= n, what=f"screen {n}")
    door.wait_prompt("caller", count=count + 1)
    door.pump(0.2)
    assert len(door.local_raw) == shown  # nothing reached the sysop's terminal meanwhile


def end_by_sigterm(door):
    send_signal(door, signal.SIGTERM)


def end_by_hang_up(door):
    door.hang_up()


def end_by_ctrl_c(door):
    door.key_local("\x03")


def end_by_sigint(door):
    send_signal(door, signal.SIGINT)


ENDS = [(end_by_sigterm, 0), (end_by_hang_up, 0), (end_by_ctrl_c, 255), (end_by_sigint, 255)]


@pytest.mark.parametrize("end,code", ENDS, ids=[e.__name__ for e, _ in ENDS])
def test_a_terminal_that_takes_no_output_holds_nothing(run, board, end, code):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd")
    lookups_while_stopped(door)
    end(door)
    took = seconds_to_exit(door)
    print(f"{end.__name__}: ended {took:.3f} s after it")
    assert took < END_WITHIN
    assert door.returncode == code
    both_terminals_as_found(door)
    termios.tcflow(door.slave, termios.TCOON)


def test_the_time_limit_acts_while_the_terminal_takes_no_output(run, board):
    board.write_dorinfo(minutes=2)
    door = run([".", "1", "50"], board.root, line="fd", faketime=SPEED)
    lookups_while_stopped(door, count=2)
    door.wait_caller(TIME_UP, 120)
    assert door.exit_code(10) == 0
    both_terminals_as_found(door)


def test_the_terminal_shows_the_door_again_once_it_takes_output(run, board):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd")
    lookups_while_stopped(door)
    termios.tcflow(door.slave, termios.TCOON)
    # The frames missed are not replayed: the screen as it is now comes.
    door.wait(lambda: INFO in door.local, what="the screen as it is now")
    door.wait_prompt()
    same_text_above_prompt(door)
    door.key_caller(b"\r")
    assert door.exit_code() == 0
    both_terminals_as_found(door)


def last_row(screen, text):
    return [y for y in range(1, 26) if screen.row(y).startswith(text)][-1]


def same_text_above_prompt(door):
    """The sysop's screen shows the last user's information and the question after it as the
    caller's does (the two scroll at different rows: the sysop's keeps a row for the status)."""
    def rows(screen):
        return [screen.row(y) for y in range(last_row(screen, INFO), last_row(screen, PROMPT))]
    assert rows(door.local) == rows(door.caller)
    assert len(rows(door.local)) > 5


def test_plain_text_to_a_terminal_that_takes_no_output_holds_nothing(run, board):
    # The caller on standard input and output: the console's plain text goes to standard
    # error, here a terminal that stops taking output at once.
    board.write_dorinfo()
    master, slave = os.openpty()
    try:
        termios.tcflow(slave, termios.TCOOFF)
        to_terminal = ["sh", "-c", f'exec "$0" "$@" 2>{os.ttyname(slave)}']
        door = run([".", "1", "50"], board.root, line="stdio", wrap=to_terminal)
        for n in range(1, 6):
            door.key_caller(LOOKUP)
            door.wait(lambda: door.caller_raw.count(INFO.encode()) >= n, what=f"screen {n}")
        send_signal(door, signal.SIGTERM)
        assert seconds_to_exit(door) < END_WITHIN
        assert door.returncode == 0
    finally:
        termios.tcflow(slave, termios.TCOON)
        os.close(master)
        os.close(slave)


# ---------------------------------------------------------------------------------------------
# Every signal that ends a process

# A request to stop: the call ends as on SIGTERM (the lost carrier, exit code 0).
REQUESTS = [signal.SIGHUP, signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
            signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGPWR,
            signal.SIGSTKFLT]
# A fault: the terminals are put back and the process dies of it (a sanitizer's report first
# in a sanitized build).
FAULTS = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT,
          signal.SIGSYS, signal.SIGTRAP]
NO_CORE = ["sh", "-c", 'ulimit -c 0; exec "$0" "$@"']


@pytest.mark.parametrize("sig", REQUESTS + FAULTS, ids=[s.name for s in REQUESTS + FAULTS])
def test_every_signal_leaves_both_terminals_as_found(run, board, sig):
    board.write_dorinfo()
    # The caller on a pty set raw for the call, beside the sysop's terminal.
    door = run([".", "1", "50"], board.root, line="pty", wrap=NO_CORE)
    at_prompt(door)
    assert door.line_termios_now() != door.line_termios_before
    send_signal(door, sig)
    took = seconds_to_exit(door)
    print(f"{sig.name}: ended {took:.3f} s after it, exit {door.returncode}")
    assert took < END_WITHIN
    both_terminals_as_found(door)
    if sig in REQUESTS:
        assert door.returncode == 0
        assert LOST_CARRIER in door.local
    else:
        assert door.returncode == -sig or b"Sanitizer" in door.local_raw, door.returncode


def test_a_request_to_stop_before_the_door_opens_ends_with_1(run, board):
    with LockHolder(board.path("Config.Tg")):
        door = run([".", "1"], board.root)
        retrying_config(door)
        send_signal(door, signal.SIGUSR1)
        assert seconds_to_exit(door) < END_WITHIN
    assert door.returncode == 1
    both_terminals_as_found(door)


def test_a_file_past_the_size_limit_fails_and_the_call_goes_on(run, board, short_dir):
    # SIGXFSZ is no request to stop: the write that would pass the limit fails instead, and the
    # call log says so once and goes without (a board's `ulimit -f`).
    log = os.path.join(short_dir, "calls.log")
    with open(log, "wb") as f:
        f.write(b"x" * 4096)
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe", env={"QSCAN_LOG": log},
               wrap=["sh", "-c", 'ulimit -f 1; exec "$0" "$@"'])
    door.wait_prompt("caller")
    door.key_caller(LOOKUP)
    door.wait_prompt("caller", count=2)
    door.key_caller(b"\r")
    assert door.exit_code() == 0
    assert os.path.getsize(log) == 4096
    assert door.stderr.count(log.encode()) == 1, door.stderr


# ---------------------------------------------------------------------------------------------
# A stop and a continue


# A shell's job control, as small as it gets: the program runs as the terminal's foreground job
# in a process group of its own (one that can be stopped), and its parent waits for its end.
JOB_SHELL = r"""
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        sys.exit(os.waitstatus_to_exitcode(status))
"""


def job_pid(door):
    path = f"/proc/{door.proc.pid}/task/{door.proc.pid}/children"
    door.wait(lambda: open(path).read().split(), what="the job")
    with open(path) as f:
        return int(f.read().split()[0])


def test_a_stop_puts_both_terminals_back_and_the_continue_redraws(run, board):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="pty", wrap=[sys.executable, "-c", JOB_SHELL])
    pid = job_pid(door)
    at_prompt(door)
    door.key_caller(LOOKUP)
    door.wait_caller(INFO)
    door.wait_prompt("caller", count=2)
    raw_screen, raw_line = door.termios_now(), door.line_termios_now()
    os.kill(pid, signal.SIGTSTP)
    door.wait(lambda: process_state(pid) == "T", what="the stop")
    both_terminals_as_found(door)
    # The shell writes over the door's screen while it is stopped.
    os.write(door.slave, b"\r\n[1]+  Stopped                 qscan\r\n$ fg\r\n")
    door.wait(lambda: "[1]+  Stopped" in door.local, what="the shell's text")
    os.kill(pid, signal.SIGCONT)
    door.wait(lambda: "Stopped" not in door.local and "$ fg" not in door.local,
              what="the door's screen drawn again")
    door.wait_prompt()
    same_text_above_prompt(door)
    assert door.local.row(25).strip() != ""  # the status row too
    assert door.termios_now() == raw_screen
    assert door.line_termios_now() == raw_line
    # The call goes on; a SIGTERM still ends it.
    door.key_caller(LOOKUP)
    door.wait_prompt("caller", count=3)
    os.kill(pid, signal.SIGTERM)
    assert seconds_to_exit(door) < END_WITHIN
    assert door.returncode == 0
    both_terminals_as_found(door)


# ---------------------------------------------------------------------------------------------
# Descriptors at start


CLOSED_STDIO = ["sh", "-c", 'exec "$0" "$@" <&- >&- 2>&-']


def test_closed_standard_descriptors_never_carry_the_report_to_the_caller(run, board):
    board.write_dorinfo()
    with LockHolder(os.path.join(board.data, "Users.Idx")):
        # The line a TCP connection the door makes: its socket takes the lowest free number.
        door = run([".", "1", "50"], board.root, line="tcp", local="pipe", wrap=CLOSED_STDIO)
        door.wait_prompt("caller")
        door.key_caller(LOOKUP)
        assert door.exit_code() == 5
    assert b"Runtime error" not in door.wire
    assert door.caller_raw.count(PROMPT.encode()) == 1


def test_the_line_on_the_sysops_own_descriptor_leaves_the_terminal_as_found(run, board):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, env={"FOSSIL_COM1": "fd:1"})
    door.wait(lambda: PROMPT in door.local, what="the question")  # the door is open
    send_signal(door, signal.SIGTERM)
    assert seconds_to_exit(door) < END_WITHIN
    assert door.returncode == 0
    assert door.termios_now() == door.termios_before


# ---------------------------------------------------------------------------------------------
# Ctrl-Break during the door's own waits


MOMENTS = [showing_credits, retrying_config, driver_wait]


@pytest.mark.parametrize("how", ["ctrl-c", "sigint"])
@pytest.mark.parametrize("moment", MOMENTS, ids=[m.__name__ for m in MOMENTS])
def test_ctrl_break_in_a_wait_ends_at_once_with_255(run, board, moment, how):
    board.write_dorinfo()
    env = {"QSCAN_CREDITS": "1"} if moment is showing_credits else {}
    holder = LockHolder(board.path("Config.Tg")) if moment is retrying_config else None
    try:
        door = run([".", "1", "50"], board.root, line="fd", env=env)
        moment(door)
        if how == "ctrl-c":
            door.key_local("\x03")
        else:
            send_signal(door, signal.SIGINT)
        took = seconds_to_exit(door)
    finally:
        if holder:
            holder.release()
    print(f"{moment.__name__}: ended {took:.3f} s after the {how}")
    assert took < END_WITHIN
    assert door.returncode == 255
    assert door.caller_raw == b""  # the caller saw nothing of the call
    assert door.local.find("^C") is not None
    assert door.termios_now() == door.termios_before
