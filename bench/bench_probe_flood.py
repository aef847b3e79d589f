#!/usr/bin/python3
"""A flood in the driver's wait: as soon as the door starts, the caller sends MEGABYTES of
letters as fast as the door takes them, while the door probes the character set (ESC [ 6 n
around a UTF-8 character) and waits its second. Measured: the seconds from the probe on the
line to the question, the door's CPU until then, and its peak resident memory (VmHWM).

    bench/bench_probe_flood.py [MEGABYTES ...]      (default 1 2)

The caller is a socketpair (FOSSIL_COM1=fd:N) on an ANSI call, the local screen a pty.
"""

import sys
import threading
import time

import benchlib as bl

PROBE = b"\x1b[6n"


def flood(sock, total):
    try:
        sock.sendall(b"x" * total)
    except OSError:
        pass  # the door hung up at the end


def one(board, megabytes):
    door = bl.Door(board, 1, line="fd")
    try:
        sender = threading.Thread(target=flood, args=(door.sock, megabytes << 20), daemon=True)
        sender.start()
        door.wait(lambda: PROBE in door.line_raw, 30, "the probe")
        probed = time.monotonic()
        door.wait(lambda: bl.prompt_out(door.line_raw), 120, "the question")
        asked = time.monotonic() - probed
        cpu_s = bl.cpu_ns(door.pid) / 1e9
        hwm_kb = bl.status_kb(door.pid, "VmHWM")
    finally:
        door.close()
    return {"sent_mb": megabytes, "question_after_probe_s": round(asked, 2),
            "door_cpu_s_to_question": round(cpu_s, 3), "vmhwm_kb": hwm_kb}


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [1, 2]
    bl.need_build()
    board = bl.remote_call_board()
    bl.save("probe_flood", {"runs": [one(board, mb) for mb in sizes]})


if __name__ == "__main__":
    bl.answer_help(__doc__)
    main()
