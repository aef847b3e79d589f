#!/usr/bin/python3
"""Idle and echo: the door's CPU while it waits in the line editor, and its key echo against a
bare echo loop.

qscan runs on a copy of the sample board with a remote call over loopback TCP: it connects to
our listener (FOSSIL_COM1=tcp:127.0.0.1:PORT), and its local screen is drawn on a pty. Once the
prompt is out, one key puts the door in the line editor; then

1. idle: utime+stime (/proc/PID/stat) and run time (/proc/PID/schedstat) over IDLE seconds
   (default 30) of waiting, as a share of one core;
2. echo: bench/echo_rtt types KEYS keys (default 2000; "b" and backspace in turn) and times
   each echo, and as many on bench/bare_echo (poll/read/write, connected the same way) in the
   same run: rounds of 250 keys alternate between the two. A third door, the same call with
   no local screen (standard output not a terminal), takes its rounds too, to show what the
   local screen costs. The doors, the bare loop and echo_rtt all run on one CPU
   (benchlib.measure_cpu: QSCAN_BENCH_CPU, by default the last one), this driver on the others:
   so each side's round trip is its own work and the same two task switches, and not the cost
   of waking whichever CPU the scheduler happened to leave it on.

    bench/bench_idle_echo.py [IDLE [KEYS]]
"""

import os
import socket
import subprocess
import sys

import benchlib as bl

ROUND = 250


def echo_round(sock, count, kind, doors, cpu=None):
    """count keys on the connected socket (typed from the CPU cpu when given); returns the
    round trips in microseconds. Keeps draining the doors' terminals meanwhile."""
    preexec = None if cpu is None else (lambda: bl.pin(0, cpu))
    proc = subprocess.Popen([os.path.join(bl.BENCH_BIN, "echo_rtt"), str(sock.fileno()),
                             str(count), kind], pass_fds=[sock.fileno()],
                            stdout=subprocess.PIPE, preexec_fn=preexec)
    bl.pump_until(doors, lambda: proc.poll() is not None, 120, f"echo_rtt ({kind})")
    out = proc.stdout.read()
    proc.stdout.close()
    if proc.returncode != 0:
        raise RuntimeError(f"echo_rtt {kind} failed ({proc.returncode})")
    return [int(x) / 1000 for x in out.split()]


def start_bare_echo():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    proc = subprocess.Popen([os.path.join(bl.BENCH_BIN, "bare_echo"), "127.0.0.1",
                             str(listener.getsockname()[1])])
    listener.settimeout(10)
    sock, _ = listener.accept()
    listener.close()
    sock.settimeout(None)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return proc, sock


def open_editor(door):
    """Waits for the prompt and types the first key of an answer: the door is then in the line
    editor."""
    door.wait_line(bl.PROMPT)
    door.wait_line(b":")
    door.send("a")
    door.wait(lambda: door.line_raw.endswith(b"a"), 10, "the echo of the first key")


def main():
    idle = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
    keys = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    keys = max(ROUND, keys - keys % ROUND)
    bl.need_build()
    board = bl.remote_call_board()
    door = bl.Door(board, 1, line="tcp")
    # For comparison only: the same call with no local screen to draw.
    plain = bl.Door(board, 1, line="tcp", local_screen=False)
    doors = [door, plain]
    bare, bare_sock = start_bare_echo()
    cpu, others = bl.measure_cpu()
    os.sched_setaffinity(0, others)
    for pid in (door.pid, plain.pid, bare.pid):
        bl.pin(pid, cpu)
    try:
        for d in doors:
            open_editor(d)

        idle_fields = bl.idle_reading(door, doors, idle)
        if door.proc.poll() is not None:
            raise RuntimeError("the door ended while idle\n" + door.describe())

        # echo_rtt owns a door's socket while it types: we stop reading it meanwhile.
        socks = {d: d.sock for d in doors}
        for d in doors:
            d.sock = None
        rtt = {"door": [], "plain": [], "bare": []}
        door_cpu_ns = 0
        for _ in range(keys // ROUND):
            before = bl.cpu_ns(door.pid)
            rtt["door"] += echo_round(socks[door], ROUND, "door", doors, cpu)
            door_cpu_ns += bl.cpu_ns(door.pid) - before
            rtt["bare"] += echo_round(bare_sock, ROUND, "bare", doors, cpu)
            rtt["plain"] += echo_round(socks[plain], ROUND, "door", doors, cpu)
        for d in doors:
            d.sock = socks[d]
            d.end_call("\x08\r")  # the "a" goes: an empty answer
    finally:
        for d in doors:
            d.close()
        bare_sock.close()
        bare.wait()

    d, b, n = (bl.summary(rtt[k]) for k in ("door", "bare", "plain"))
    bl.save("idle_echo", {
        **idle_fields,
        "keys_each": len(rtt["door"]),
        "door_rtt_us": d, "bare_rtt_us": b, "no_local_screen_rtt_us": n,
        "median_ratio": d["median"] / b["median"], "p99_ratio": d["p99"] / b["p99"],
        "door_p99_over_bare_median": d["p99"] / b["median"],
        "no_local_screen_median_ratio": n["median"] / b["median"],
        "door_cpu_us_per_key": door_cpu_ns / 1000 / len(rtt["door"]),
        "echo_cpu": cpu,
    })


if __name__ == "__main__":
    bl.answer_help(__doc__)
    main()
