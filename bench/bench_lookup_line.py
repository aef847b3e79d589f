#!/usr/bin/python3
"""The lookup asked over the caller's line, end to end: the time from the caller's Enter to
the whole answer and the next prompt, for the name of the last of the 1,000,000 index
entries, against a plain sequential read of the same Users.Idx (open, read() in blocks of the
lookup's size, close; in this process, in the same rounds, alternating with the lookups).

The door has a remote ANSI call on a socketpair of ours (FOSSIL_COM1=fd:N) and no local
screen. Each round types the name, waits for its echo, presses Enter and reads the socket
(blocking recv, nothing else in the loop) until the next prompt and its colon are in.

    bench/bench_lookup_line.py [ROUNDS]      (default 50)
"""

import os
import statistics
import sys
import time

import benchlib as bl

mb = bl.make_board
BLOCK = 1680 * mb.INDEX_ENTRY_SIZE  # the lookup's read size (host/lookup.cpp)


def plain_read(path, buf):
    """Seconds for one open, read of the whole file in blocks, close."""
    start = time.perf_counter()
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        while os.readv(fd, [buf]) > 0:
            pass
    finally:
        os.close(fd)
    return time.perf_counter() - start


def read_until(sock, raw, done):
    """Blocking reads into raw until done(raw) holds."""
    while not done(raw):
        data = sock.recv(65536)
        if not data:
            raise RuntimeError("the door hung up")
        raw += data


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    bl.need_build()
    board = bl.big_board()
    index = os.path.join(board, "DATA", "Users.Idx")
    name = bl.last_index_name(board).encode("cp437")
    buf = bytearray(BLOCK)
    bl.write_remote_dropfile(board, 1, graphics=1)
    door = bl.Door(board, 1, line="fd", local_screen=False)
    lookups, reads = [], []
    try:
        sock, raw = door.sock, door.line_raw
        sock.settimeout(30)
        read_until(sock, raw, bl.prompt_out)
        for _ in range(rounds + 1):
            sock.sendall(name)
            read_until(sock, raw, lambda r: r.endswith(name))
            reads.append(plain_read(index, buf))
            at = len(raw)
            start = time.perf_counter()
            sock.sendall(b"\r")
            read_until(sock, raw, lambda r: bl.prompt_out(r, at))
            lookups.append(time.perf_counter() - start)
            if b"User Information for" not in raw[at:]:
                raise RuntimeError("the lookup did not find the last user")
        door.send(b"\r")
        code = door.exit_code()
    finally:
        door.close()
    lookups, reads = lookups[1:], reads[1:]  # the first round warms the caches
    lookup_ms = statistics.median(lookups) * 1000
    read_ms = statistics.median(reads) * 1000
    bl.save("lookup_line", {
        "rounds": rounds,
        "lookup_ms": {"median": round(lookup_ms, 3), "min": round(min(lookups) * 1000, 3)},
        "plain_read_ms": {"median": round(read_ms, 3), "min": round(min(reads) * 1000, 3)},
        "ratio": round(lookup_ms / read_ms, 3),
        "min_ratio": round(min(lookups) / min(reads), 3),
        "exit_code": code,
    })
    return 0 if code == 0 else 1


if __name__ == "__main__":
    bl.answer_help(__doc__)
    sys.exit(main())
