#!/usr/bin/python3
"""The lookup asked over the caller's line, end to end, against a plain C read of the same
Users.Idx.

The door has a remote ANSI call on a socketpair of ours (FOSSIL_COM1=fd:N), no local screen,
and the 1,000,000-entry board. Each round asks for two names: the last entry's (found: the
whole index is scanned, then one record of Users.Dat is read) and one that no entry holds
(the whole index is scanned). For each it types the name, waits for its echo, presses Enter
and times, with blocking reads and nothing else in the loop:

  first byte  Enter to the answer's first byte (what comes after "Looking up NAME ...", which
              the door sends before it opens the index);
  prompt      Enter to the whole answer and the next prompt.

Between the lookups, bench/plain_read (C: open, read() from start to end into one buffer,
close; one warm process) reads the same Users.Idx whole, once in blocks of the lookup's read
size (1680 entries of 39 bytes, 65,520 bytes) and once in blocks of 64 KiB. Each figure is
the median of ROUNDS rounds (the first round, which warms the caches, is left out); the
ratio takes the slower of the two names against the read in the lookup's block size. The
door, plain_read and this driver run on one CPU (benchlib.measure_cpu), taking turns, so the
Enter and the answer cross no CPUs.

    bench/bench_lookup_line.py [ROUNDS]      (default 50)
"""

import os
import statistics
import subprocess
import sys
import time

import benchlib as bl

mb = bl.make_board
BLOCK = 1680 * mb.INDEX_ENTRY_SIZE  # the lookup's read size (host/lookup.cpp)
BLOCK_64K = 65536
MISSING = b"nobody of that name"
ANNOUNCED = b" ...\r\n\r\n"  # the end of "Looking up NAME ..." and its two line ends


class PlainRead:
    """bench/plain_read over pipes: one whole read of the file per call, in ns."""

    def __init__(self, path):
        self.proc = subprocess.Popen([os.path.join(bl.BENCH_BIN, "plain_read"), path],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def read(self, block, size):
        self.proc.stdin.write(f"{block}\n")
        self.proc.stdin.flush()
        ns, got = (int(x) for x in self.proc.stdout.readline().split())
        if got != size:
            raise RuntimeError(f"plain_read read {got} of {size} bytes")
        return ns

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def recv_until(sock, raw, done):
    """Blocking reads into raw until done(raw) holds."""
    while not done(raw):
        data = sock.recv(65536)
        if not data:
            raise RuntimeError("the door hung up")
        raw += data


def ask(sock, raw, name):
    """Types name and Enter; returns (ns to the answer's first byte, ns to the next prompt,
    the answer's bytes)."""
    sock.sendall(name)
    recv_until(sock, raw, lambda r: r.endswith(name))
    at = len(raw)
    start = time.perf_counter_ns()
    sock.sendall(b"\r")
    first = None
    answer_at = None
    while True:
        data = sock.recv(65536)
        now = time.perf_counter_ns()
        if not data:
            raise RuntimeError("the door hung up")
        raw += data
        if answer_at is None:
            mark = raw.find(ANNOUNCED, at)
            if mark >= 0:
                answer_at = mark + len(ANNOUNCED)
        if first is None and answer_at is not None and len(raw) > answer_at:
            first = now - start
        if first is not None and bl.prompt_out(raw, answer_at):
            return first, now - start, bytes(raw[answer_at:])


def ms(values):
    return {"median": round(statistics.median(values) / 1e6, 3),
            "min": round(min(values) / 1e6, 3)}


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    bl.need_build()
    board = bl.big_board()
    index = os.path.join(board, "DATA", "Users.Idx")
    size = os.path.getsize(index)
    names = {"found": bl.last_index_name(board).encode("cp437"), "missing": MISSING}
    bl.write_remote_dropfile(board, 1, graphics=1)
    plain = PlainRead(index)
    door = bl.Door(board, 1, line="fd", local_screen=False)
    cpu, _ = bl.measure_cpu()
    bl.pin(0, cpu)
    bl.pin(door.pid, cpu)
    bl.pin(plain.proc.pid, cpu)
    first = {k: [] for k in names}
    prompt = {k: [] for k in names}
    reads = {BLOCK: [], BLOCK_64K: []}
    try:
        sock, raw = door.sock, door.line_raw
        sock.settimeout(30)
        recv_until(sock, raw, bl.prompt_out)
        for r in range(rounds + 1):
            # The order within a round turns each round, so neither side always follows the
            # other.
            order = list(names) if r % 2 == 0 else list(reversed(names))
            for kind in order:
                reads[BLOCK].append(plain.read(BLOCK, size))
                f, p, answer = ask(sock, raw, names[kind])
                reads[BLOCK_64K].append(plain.read(BLOCK_64K, size))
                found = b"User Information for" in answer
                if found != (kind == "found"):
                    raise RuntimeError(f"the lookup of the {kind} name answered wrongly")
                first[kind].append(f)
                prompt[kind].append(p)
        door.send(b"\r")
        code = door.exit_code()
    finally:
        door.close()
        plain.close()
    # The first round warms the caches.
    for series in (*first.values(), *prompt.values()):
        del series[0]
    for series in reads.values():
        del series[:2]
    read_ns = statistics.median(reads[BLOCK])
    slower = max(statistics.median(first[k]) for k in names)
    bl.save("lookup_line", {
        "rounds": rounds,
        "entries": size // mb.INDEX_ENTRY_SIZE,
        "block_bytes": BLOCK,
        "first_byte_ms": {k: ms(v) for k, v in first.items()},
        "prompt_ms": {k: ms(v) for k, v in prompt.items()},
        "plain_read_ms": ms(reads[BLOCK]),
        "plain_read_64k_ms": ms(reads[BLOCK_64K]),
        "first_byte_ratio": {k: round(statistics.median(v) / read_ns, 3)
                             for k, v in first.items()},
        "ratio": round(slower / read_ns, 3),
        "ratio_64k": round(slower / statistics.median(reads[BLOCK_64K]), 3),
        "cpu": cpu,
        "exit_code": code,
    })
    return 0 if code == 0 else 1


if __name__ == "__main__":
    bl.answer_help(__doc__)
    sys.exit(main())
