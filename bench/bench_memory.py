#!/usr/bin/python3
"""Memory: the peak resident set of one lookup of the last index entry, on the 1,000,000-entry
board against a board of 10 users.

Two readings for each board:
1. bench/lookup_once, a process that does nothing but that lookup (the simulated PC's file
   services are the door's own): its ru_maxrss, and VmHWM before and after the lookup;
2. the real qscan on a remote call (socketpair, local screen on a pty) after the lookup has
   answered and the next prompt is out: VmHWM of /proc/PID/status.

    bench/bench_memory.py
"""

import json
import os
import subprocess

import benchlib as bl


def lookup_once(board):
    run = subprocess.run([os.path.join(bl.BENCH_BIN, "lookup_once"), board],
                         stdout=subprocess.PIPE, check=False)
    result = {}
    for line in run.stdout.splitlines():
        result.update(json.loads(line))
    if run.returncode != 0 or not result.get("found"):
        raise RuntimeError(f"lookup_once on {board}: {result}")
    return result


def door_lookup(board):
    name = bl.last_index_name(board)
    bl.write_remote_dropfile(board, 1, graphics=1)
    door = bl.Door(board, 1, line="fd")
    try:
        door.wait(lambda: bl.prompt_out(door.line_raw), 30, "the prompt")
        door.send(name + "\r")
        door.wait(lambda: door.line_raw.rfind(b"Looking up") >= 0 and
                  bl.prompt_out(door.line_raw, door.line_raw.rfind(b"Looking up")),
                  60, "the answer")
        hwm = bl.status_kb(door.pid, "VmHWM")
        text = bl.plain_text(door.line_raw)
        door.send("\r")
        code = door.exit_code()
    finally:
        door.close()
    if code != 0 or "User Information for" not in text:
        raise RuntimeError(f"the door did not find {name!r} on {board} (exit {code})")
    return {"name": name, "hwm_kb": hwm}


def main():
    bl.need_build()
    boards = {"big": bl.big_board(), "small": bl.small_board()}
    result = {}
    for kind, board in boards.items():
        result[kind] = {"lookup_once": lookup_once(board), "qscan": door_lookup(board)}
    big, small = result["big"], result["small"]
    result["lookup_once_maxrss_diff_kb"] = (big["lookup_once"]["ru_maxrss_kb"]
                                            - small["lookup_once"]["ru_maxrss_kb"])
    result["qscan_hwm_diff_kb"] = big["qscan"]["hwm_kb"] - small["qscan"]["hwm_kb"]
    bl.save("memory", result)


if __name__ == "__main__":
    bl.answer_help(__doc__)
    main()
