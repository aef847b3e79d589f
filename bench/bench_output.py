#!/usr/bin/python3
"""Output: how many write calls carry one information screen to the caller.

qscan runs under strace on a copy of the sample board, with a remote ANSI call on a socketpair
(FOSSIL_COM1=fd:N) and the local screen on a pty. The caller types a name, then Enter. Counted
are the write, writev, sendto and sendmsg calls on the line's descriptor from the read that
takes the Enter up to and including the call that carries the next prompt: the echo of the
Enter and the lookup's announcement ("Looking up ... ", which leaves before the index is
scanned), then the information screen and the prompt. Both parts are reported.

    bench/bench_output.py [NAME]          (default: john smith)

The trace stays in build-bench/bench-results/output.strace.
"""

import os
import re
import sys

import benchlib as bl

READS = ("read", "readv", "recvfrom", "recvmsg")
ANNOUNCED = re.compile(rb"Looking up .* \.\.\.", re.S)
WRITES = ("write", "writev", "sendto", "sendmsg")
# A line of "strace -f -xx": pid, call, descriptor, the data in \xNN form, ..., result.
CALL = re.compile(r'^(?:\d+\s+)?(\w+)\((\d+),\s*(?:\[\{iov_base=)?"((?:\\x[0-9a-f]{2})*)"'
                  r'.*\)\s*=\s*(-?\d+)')


def parse(trace_path):
    """(call, fd, data, result) of every completed read or write with data in the trace."""
    calls = []
    with open(trace_path, errors="replace") as f:
        for line in f:
            m = CALL.match(line.strip())
            if m:
                data = bytes.fromhex(m.group(3).replace("\\x", ""))
                calls.append((m.group(1), int(m.group(2)), data, int(m.group(4))))
    return calls


def count_writes(calls):
    """The write calls on the line from the read of the Enter to the one that completes the
    next prompt. The line is the descriptor that the Enter came in on (the door may have moved
    the descriptor it was given)."""
    start = None
    for i, (call, fd, data, result) in enumerate(calls):
        if call in READS and data == b"\r":  # the first Enter looks the name up
            start, line_fd = i, fd
            break
    if start is None:
        raise RuntimeError("no read of the Enter in the trace")
    sizes = []
    sent = bytearray()
    other_writes = 0
    announced = None  # calls up to the one that completes the announcement
    for call, fd, data, result in calls[start + 1:]:
        if call not in WRITES:
            continue
        if fd != line_fd:
            other_writes += 1
            continue
        sizes.append(result)
        sent += data
        if announced is None and ANNOUNCED.search(sent):
            announced = len(sizes)
        if bl.PROMPT in sent:
            return sizes, announced, other_writes
    raise RuntimeError("no write of the prompt on the line after the Enter")


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "john smith"
    bl.need_build()
    board = bl.remote_call_board()
    os.makedirs(bl.RESULTS, exist_ok=True)
    trace = os.path.join(bl.RESULTS, "output.strace")  # kept for a look at the calls
    prefix = ["strace", "-f", "-qq", "-xx", "-o", trace, "-s", "65536",
              "-e", "trace=" + ",".join(READS + WRITES)]
    door = bl.Door(board, 1, line="fd", prefix=prefix)
    try:
        door.wait(lambda: bl.prompt_out(door.line_raw), 30, "the prompt")
        door.send(name)
        door.wait_line(name.encode("cp437"))
        door.send("\r")
        door.wait(lambda: b"Looking up" in door.line_raw and
                  bl.prompt_out(door.line_raw, door.line_raw.rfind(b"Looking up")),
                  30, "the next prompt")
        screen = bl.plain_text(door.line_raw)
        door.end_call()
    finally:
        door.close()
    if "User Information for" not in screen:
        raise RuntimeError(f"{name!r} was not found on the board:\n{screen[-400:]}")
    writes, announced, other_writes = count_writes(parse(trace))
    bl.save("output", {"name": name, "line_write_calls": len(writes), "bytes": sum(writes),
                       "write_sizes": writes, "announcement_write_calls": announced,
                       "announcement_bytes": sum(writes[:announced]),
                       "screen_write_calls": len(writes) - announced,
                       "screen_bytes": sum(writes[announced:]),
                       "writes_on_other_descriptors": other_writes})


if __name__ == "__main__":
    bl.answer_help(__doc__)
    main()
