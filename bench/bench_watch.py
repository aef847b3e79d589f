#!/usr/bin/python3
"""Watching a node: what a watcher costs the call.

qscan runs a remote call over loopback TCP with no terminal (the case the watch is for), and
qscan --watch 1 is attached on a pty of ours, drained as a terminal would be. Once the door is
in the line editor:

1. idle: the door's CPU over IDLE seconds (default 30) with the watcher attached;
2. echo: bench/echo_rtt types KEYS keys (default 2000) at the door, and as many at
   bench/bare_echo in the same run, in alternating rounds of 250;
3. stalled: a second watcher attaches and never reads; LOOKUPS lookups (default 300) stream
   screens past it while the door's resident memory is read after each 50 (it must stay
   flat); then echo rounds again, against the bare loop.

    bench/bench_watch.py [IDLE [KEYS [LOOKUPS]]]
"""

import glob
import os
import socket
import sys

import benchlib as bl
from bench_idle_echo import ROUND, echo_round, open_editor, start_bare_echo

ATTACH = b"A\x01\x00\x01"


def watcher_of(door, node=1):
    """qscan --watch NODE of the door's watch directory, on a pty that we keep reading."""
    return bl.launch.Door(bl.QSCAN, ["--watch", node], os.getcwd(), screens=False,
                          env={"QSCAN_WATCH_DIR": door.watch_dir}, watch_prefix="qsb-")


def echo_rounds(door, bare_sock, keys, pumped):
    sock, door.sock = door.sock, None
    rtt = {"door": [], "bare": []}
    for _ in range(keys // ROUND):
        rtt["door"] += echo_round(sock, ROUND, "door", pumped)
        rtt["bare"] += echo_round(bare_sock, ROUND, "bare", pumped)
    door.sock = sock
    return bl.summary(rtt["door"]), bl.summary(rtt["bare"])


def main():
    idle = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
    keys = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    lookups = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    keys = max(ROUND, keys - keys % ROUND)
    bl.need_build()
    board = bl.remote_call_board()
    door = bl.Door(board, 1, line="tcp", local_screen=False)
    bare, bare_sock = start_bare_echo()
    watcher = stalled = None
    try:
        door.wait(lambda: door.sock is not None, 10, "the door to connect")
        door.wait_line(bl.PROMPT)
        watcher = watcher_of(door)
        pumped = [door, watcher]
        bl.pump_until(pumped, lambda: bl.local_shows(watcher.local_raw), 10, "the watcher's screen")
        open_editor(door)

        idle_fields = bl.idle_reading(door, pumped, idle)

        watched, bare_watched = echo_rounds(door, bare_sock, keys, pumped)

        stalled = socket.socket(socket.AF_UNIX)
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        # The node's socket, whatever the board's part of its name (node1.BOARD.sock).
        stalled.connect(glob.glob(os.path.join(door.watch_dir, "node1.*sock"))[0])
        stalled.sendall(ATTACH)

        door.send("\x08")  # the "a" of the answer goes: each lookup below is a full answer
        rss = []
        for n in range(lookups):
            before = len(door.line_raw)
            door.send("john smith\r" if n % 2 else "nobody\r")
            door.wait(lambda: bl.prompt_out(door.line_raw, before), 30, "the next prompt")
            if n % 50 == 49:
                rss.append(bl.status_kb(door.pid, "VmRSS"))
        hwm = bl.status_kb(door.pid, "VmHWM")
        # The stalled watcher has long overflowed: the echo with it.
        door.send("a")
        door.wait(lambda: door.line_raw.endswith(b"a"), 10, "the echo of the first key")
        stalled_echo, bare_stalled = echo_rounds(door, bare_sock, keys, pumped)
        door.end_call("\x08\r")  # the "a" goes: an empty answer
    finally:
        for x in (door, watcher):
            if x is not None:
                x.close()
        if stalled is not None:
            stalled.close()
        bare_sock.close()
        bare.wait()

    bl.save("watch", {
        **idle_fields,
        "keys_each": keys,
        "watched_rtt_us": watched, "bare_rtt_us": bare_watched,
        "watched_median_ratio": watched["median"] / bare_watched["median"],
        "stalled_rtt_us": stalled_echo, "bare_stalled_rtt_us": bare_stalled,
        "stalled_median_ratio": stalled_echo["median"] / bare_stalled["median"],
        "stalled_over_watched_median": stalled_echo["median"] / watched["median"],
        "lookups_past_stalled": lookups,
        "rss_kb_every_50_lookups": rss,
        "rss_growth_kb": rss[-1] - rss[0] if rss else None,
        "hwm_kb": hwm,
    })


if __name__ == "__main__":
    bl.answer_help(__doc__)
    main()
