"""A caller who floods the line or stops taking output cannot hold the node: a telnet caller who
asks for refused options as fast as it can and reads nothing leaves the door's memory where it
was; a caller who takes no output is ended by the inactivity limit as a lost carrier, and
Ctrl-Break and SIGINT act while the door waits for room to send; and what the door wrote before
a long scan of the index reaches the caller before the scan."""

import os
import re
import signal
import threading
import time

import pytest

from fault_support import (END_WITHIN, seconds_to_exit, small_socket_buffers, stop_reading,
                           wait_stalled)
from harness import LOST_CARRIER, PROMPT, TIME_UP, make_board

LOOKUP = b"john smith\r"
SPEED = 20  # libfaketime: one second of the door's time is 50 ms
STALL_LIMIT = 180  # seconds of the door's time a caller may take no output
# The bound on the door's peak resident memory under the storm (plain build; the figure is in
# bench/README.md).
PEAK_KB = 8 * 1024
# A sanitizer build keeps shadow memory and quarantine: only the growth is held to a bound.
GROWTH_KB = 1024


def vm_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


def sanitized(pid):
    with open(f"/proc/{pid}/maps") as f:
        return "libasan" in f.read()


def at_prompt(door):
    door.wait_prompt("caller")
    door.wait_prompt()


# ---------------------------------------------------------------------------------------------
# A negotiation storm


def test_negotiation_storm_from_a_caller_who_reads_nothing(run, board):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="telnet")
    at_prompt(door)
    pid = door.proc.pid
    before = vm_kb(pid, "VmHWM")
    asan = sanitized(pid)
    total = (50 if asan else 300) << 20
    sock = stop_reading(door)
    chunk = bytes([255, 253, 99]) * 21845  # IAC DO 99, an option the door refuses
    sent = []

    def storm():
        n = 0
        while n < total:
            sock.sendall(chunk)
            n += len(chunk)
        sent.append(n)

    sender = threading.Thread(target=storm, daemon=True)
    sender.start()
    rss = []
    deadline = time.monotonic() + 300
    while sender.is_alive():
        assert door.proc.poll() is None, "qscan ended in the storm\n" + door.describe()
        assert time.monotonic() < deadline, "the door stopped taking the storm"
        rss.append(vm_kb(pid, "VmRSS"))
        door.pump(0.02)  # the sysop's terminal is read, the line is not
    peak = vm_kb(pid, "VmHWM")
    print(f"{sent[0] >> 20} MB sent: VmHWM {before} kB at the prompt, {peak} kB after; "
          f"VmRSS at most {max(rss)} kB over {len(rss)} samples")
    assert peak - before < GROWTH_KB
    if not asan:
        assert peak < PEAK_KB
    # The caller reads again: the door is at its question and answers.
    door.sock = sock
    mark = len(door.caller_raw)
    door.key_caller(LOOKUP)
    door.wait(lambda: b"User Information for" in door.caller_raw[mark:]
              and door.caller_raw.rfind(PROMPT.encode()) > mark, what="the answer")
    door.key_caller(b"\r")
    assert door.exit_code() == 0


# ---------------------------------------------------------------------------------------------
# A flood in the driver's wait


def test_a_flood_in_the_probes_wait_is_bounded(run, board):
    board.write_dorinfo()
    started = time.monotonic()
    door = run([".", "1", "50"], board.root, line="fd", caller_terminal="utf-8")
    door.ensure_connected()
    sock = door.sock
    total = 2 << 20
    failed = []

    def flood():
        try:
            sock.sendall(b"x" * total)
        except OSError as e:  # the door hung up on it at the end
            failed.append(e)

    sender = threading.Thread(target=flood, daemon=True)
    sender.start()
    # The type-ahead the wait keeps is bounded: the question comes after the driver's wait,
    # not after the door has read the flood.
    door.wait_prompt("caller")
    took = time.monotonic() - started
    pid = door.proc.pid
    peak = vm_kb(pid, "VmHWM")
    print(f"the question {took:.2f} s after the start, VmHWM {peak} kB, "
          f"{total >> 20} MiB sent in the wait")
    if not sanitized(pid):
        assert peak < PEAK_KB
    # The keys the wait kept reached the line editor: a full line of x.
    door.wait(lambda: "x" * 36 in door.caller.text(), what="the type-ahead in the answer")
    door.hang_up()
    assert door.exit_code() == 0
    sender.join(10)


# ---------------------------------------------------------------------------------------------
# A caller who takes no output


def stalled_door(run, board, faketime=None, minutes=60):
    board.write_dorinfo(minutes=minutes)
    with small_socket_buffers():
        door = run([".", "1", "50"], board.root, line="fd", faketime=faketime)
    at_prompt(door)
    # Many lookups at once, then the caller reads no more: the door waits for room to send.
    door.key_caller(LOOKUP * 100)
    sock = stop_reading(door)
    wait_stalled(door, sock)
    return door, sock


def test_caller_who_takes_no_output_is_ended_by_the_inactivity_limit(run, board):
    door, sock = stalled_door(run, board, faketime=SPEED)
    took = seconds_to_exit(door, timeout=STALL_LIMIT / SPEED + 30)
    print(f"ended {took:.1f} s ({took * SPEED:.0f} s of the door's time) after the stall")
    assert door.returncode == 0
    # Not before the limit (less what the stall took to show), and soon after it.
    assert STALL_LIMIT * 0.8 < took * SPEED < STALL_LIMIT + 10 * SPEED
    assert LOST_CARRIER in door.local
    assert door.local.row(25).strip() == ""
    assert door.termios_now() == door.termios_before
    sock.close()


def test_the_time_limit_ends_a_call_that_waits_for_room_to_send(run, board):
    # Two minutes left: the caller's time runs out while the door waits for room, long before
    # the stall limit would end the call as a lost carrier.
    door, sock = stalled_door(run, board, faketime=SPEED, minutes=2)
    took = seconds_to_exit(door, timeout=STALL_LIMIT / SPEED + 30)
    print(f"ended {took:.1f} s ({took * SPEED:.0f} s of the door's time) after the stall")
    assert door.returncode == 0
    # Two minutes from the start of the call, not the stall limit from the stall.
    assert took * SPEED < 150 < STALL_LIMIT
    assert TIME_UP in door.local.text()
    assert LOST_CARRIER not in door.local.text()
    assert door.termios_now() == door.termios_before
    sock.close()


@pytest.mark.parametrize("how", ["ctrl-c", "sigint"])
def test_ctrl_break_while_the_door_waits_for_room_to_send(run, board, how):
    door, sock = stalled_door(run, board)
    started = time.monotonic()
    if how == "ctrl-c":
        door.key_local("\x03")
    else:
        door.proc.send_signal(signal.SIGINT)
    assert door.exit_code() == 255
    took = time.monotonic() - started
    print(f"ended {took:.3f} s after the Ctrl-Break")
    assert took < END_WITHIN
    assert door.local.find("^C") is not None
    assert door.termios_now() == door.termios_before
    sock.close()


# ---------------------------------------------------------------------------------------------
# Output leaves while the door works

BIG_INDEX = 500_000


def write_big_index(board):
    """An index of BIG_INDEX generated names, all on record 0, without the name looked up."""
    path = os.path.join(board.data, "Users.Idx")
    with open(path, "wb") as f:
        f.write(b"".join(make_board.index_entry(b"ADA BLACKWOOD %d" % i, 0)
                         for i in range(BIG_INDEX)))


def test_looking_up_reaches_the_caller_before_the_index_is_scanned(run, board, short_dir):
    board.write_dorinfo()
    write_big_index(board)
    trace = os.path.join(short_dir, "strace.log")
    wrap = ["strace", "-f", "-qq", "-s", "200", "-o", trace,
            "-e", "trace=openat,read,pread64,write,sendto,sendmsg"]
    door = run([".", "1", "50"], board.root, line="fd", wrap=wrap)
    at_prompt(door)
    door.key_caller(b"nobody here\r")
    door.wait_caller('"nobody here" does no exist')
    door.wait_prompt("caller", count=2)
    door.key_caller(b"\r")
    assert door.exit_code() == 0
    with open(trace, errors="replace") as f:
        calls = [line for line in f
                 if re.search(r"\b(openat|read|pread64|write|sendto|sendmsg)\(", line)]
    announced = next(i for i, c in enumerate(calls)
                     if re.search(r"\b(write|sendto|sendmsg)\(", c) and "Looking up" in c)
    index_open = next(i for i, c in enumerate(calls) if "openat(" in c and "Users.Idx" in c)
    answered = next(i for i, c in enumerate(calls)
                    if re.search(r"\b(write|sendto|sendmsg)\(", c) and "does no exist" in c)
    index_reads = [i for i in range(index_open, answered)
                   if re.search(r"\b(read|pread64)\(", calls[i])]
    # The announcement left before the index was opened; the scan read it in many pieces.
    assert announced < index_open < answered
    assert len(index_reads) > 10
    assert "Looking up" in door.caller
