#!/usr/bin/python3
"""Wake-ups of a door waiting at the prompt: how often the process leaves its sleep when no
key comes and nothing else happens.

Two doors on the small board, each with a remote ANSI call on a socketpair of ours
(FOSSIL_COM1=fd:N), side by side: one with no local screen (standard input and output are
/dev/null), one with its local screen on a pty (the status line's clock fields run every
second there). Once both prompts are out, the voluntary context switches of each process
(/proc/PID/status: a wait that sleeps and wakes is one) are counted over SECONDS (default 60).

    bench/bench_wakeups.py [SECONDS]
"""

import sys
import time

import benchlib as bl


def switches(pid):
    return bl.status_kb(pid, "voluntary_ctxt_switches") or 0


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    bl.need_build()
    board = bl.small_board()
    doors = {}
    try:
        for node, screen in ((1, False), (2, True)):
            bl.write_remote_dropfile(board, node, graphics=1)
            doors[screen] = bl.Door(board, node, line="fd", local_screen=screen)
        both = list(doors.values())
        bl.pump_until(both, lambda: all(bl.prompt_out(d.line_raw) for d in both), 30,
                      "both prompts")
        bl.pump_for(both, 1.0)  # the screen's last frame and the first wait are behind us
        before = {s: switches(d.pid) for s, d in doors.items()}
        start = time.monotonic()
        bl.pump_for(both, seconds)
        elapsed = time.monotonic() - start
        after = {s: switches(d.pid) for s, d in doors.items()}
        ended = [s for s, d in doors.items() if d.proc.poll() is not None]
        if ended:
            raise RuntimeError("a door ended while waiting at the prompt")
    finally:
        for d in doors.values():
            d.close()
    per_minute = {s: (after[s] - before[s]) * 60.0 / elapsed for s in doors}
    bl.save("wakeups", {
        "seconds": round(elapsed, 1),
        "headless_wakeups": after[False] - before[False],
        "headless_per_minute": round(per_minute[False], 2),
        "screen_wakeups": after[True] - before[True],
        "screen_per_minute": round(per_minute[True], 2),
    })
    return 0


if __name__ == "__main__":
    bl.answer_help(__doc__)
    sys.exit(main())
