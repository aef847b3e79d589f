#!/usr/bin/python3
"""Memory under a negotiation storm: a telnet caller sends refused option requests (IAC DO 99)
as fast as the door takes them and reads nothing, while the door's resident memory is sampled
from /proc/PID/status (VmRSS every 20 ms, and VmHWM, the peak, at the end). Afterwards the
caller reads again and looks a user up: the door still answers.

    bench/bench_storm.py [MEGABYTES]      (default 300)

The caller is a socketpair (FOSSIL_COM1=telnet:fd:N), the local screen a pty.
"""

import socket
import sys
import threading
import time

import benchlib as bl

REQUEST = bytes([255, 253, 99])  # IAC DO 99: an option the door refuses
CHUNK = REQUEST * 21845          # 64 KiB less a byte


def storm(sock, total, done):
    sent = 0
    while sent < total:
        sock.sendall(CHUNK)
        sent += len(CHUNK)
    done.append(sent)


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    bl.need_build()
    board = bl.remote_call_board()
    door = bl.Door(board, 1, line="fd", telnet=True)
    try:
        door.wait(lambda: bl.prompt_out(door.line_raw), 30, "the prompt")
        at_prompt_kb = bl.status_kb(door.pid, "VmHWM")
        cpu_before = bl.cpu_ns(door.pid)
        sock, door.sock = door.sock, None  # the caller reads nothing from now on
        done = []
        sender = threading.Thread(target=storm, args=(sock, megabytes << 20, done), daemon=True)
        started = time.monotonic()
        sender.start()
        rss_max = 0
        samples = 0
        while sender.is_alive():
            rss_max = max(rss_max, bl.status_kb(door.pid, "VmRSS") or 0)
            samples += 1
            bl.pump_for([door], 0.02)  # the local screen is read; the line is not
            if door.proc.poll() is not None:
                raise RuntimeError(f"qscan ended (exit {door.proc.returncode}) in the storm")
        seconds = time.monotonic() - started
        hwm_kb = bl.status_kb(door.pid, "VmHWM")
        cpu_s = (bl.cpu_ns(door.pid) - cpu_before) / 1e9
        # The caller reads again, and asks.
        door.sock = sock
        door.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        mark = len(door.line_raw)
        door.send("john smith\r")
        door.wait(lambda: b"User Information for" in door.line_raw[mark:] and
                  bl.prompt_out(door.line_raw, door.line_raw.rfind(b"User Information for")),
                  60, "the answer after the storm")
        door.end_call()
    finally:
        door.close()
    bl.save("storm", {"sent_mb": done[0] / (1 << 20), "seconds": round(seconds, 2),
                      "door_cpu_seconds": round(cpu_s, 2), "rss_samples": samples,
                      "vmhwm_at_prompt_kb": at_prompt_kb, "vmrss_max_kb": rss_max,
                      "vmhwm_kb": hwm_kb, "answered_after": True})


if __name__ == "__main__":
    bl.answer_help(__doc__)
    main()
