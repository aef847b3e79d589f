#!/usr/bin/python3
"""The lookups of an ENiGMA½ board (db/user.sqlite3) and of a Mystic 1.10 board (users.dat) of
1,000,000 users each, asked over the caller's line end to end, against small C programs in the
same run, and the door's peak memory against a base of 10 users of the same kind.

Each board is made once from the sample's users after 999,990 generated ones
(tools/make_enigma.py, tools/make_mystic.py), kept in build-bench/bench-boards/. The door has a
remote ANSI call on a socketpair of ours (FOSSIL_COM1=fd:N), no local screen, the board's
DOOR32.SYS, and QSCAN_USERS naming the base. Each round asks for two names, the last user added
(found) and one that no user holds (missing), typing each, waiting for its echo, then timing
the caller's Enter to the first byte of the answer (what follows "Looking up NAME ...").

The yardsticks, each asked between the door's lookups from one warm process:
  ENiGMA½   bench/enigma_c: the fastest lookup the schema allows in C on libsqlite3 (open
            read-only, one statement: the exact name through the unique index of user_name,
            and only when there is none the name without letter case, a scan of that index with
            SQLite's NOCASE; each property row stepped through; close);
  Mystic    bench/plain_read: users.dat read whole in the door's block size (42 records,
            64,512 bytes), the found user being the last record.
Each figure is the median of ROUNDS rounds (the first, which warms the caches, is left out);
the door, the yardstick and this driver run on one CPU (benchlib.measure_cpu).

Memory: VmHWM of the door after a lookup of the last user has answered, on the 1,000,000-user
base and on one of 10 users.

    bench/bench_enigma_mystic.py [ROUNDS]      (default 30)
"""

import os
import sqlite3
import statistics
import subprocess
import sys

import bench_lookup_line as bll
import benchlib as bl

MISSING = b"nobody of that name"
GENERATED = 999_990
MYSTIC_BLOCK = 42 * 1536
TOOLS = os.path.join(bl.SRC, "tools")


def board(kind, synthetic):
    """The board of the kind with synthetic generated users and the sample's after them."""
    root = os.path.join(bl.BOARDS, f"{kind}-{synthetic}")
    main = os.path.join(root, "db", "user.sqlite3") if kind == "enigma" else \
        os.path.join(root, "data", "users.dat")
    if not os.path.exists(main):
        subprocess.run([sys.executable, os.path.join(TOOLS, f"make_{kind}.py"), bl.USERS_LIST,
                        "-o", root, "--synthetic", str(synthetic)], check=True,
                       stdout=subprocess.DEVNULL)
    node = os.path.join(root, "drop", "node1") if kind == "enigma" else \
        os.path.join(root, "temp1")
    return main, node


def last_name(kind, main):
    """The name of the user added last, as stored (code page 437)."""
    if kind == "enigma":
        db = sqlite3.connect(f"file:{main}?mode=ro", uri=True)
        name = db.execute("SELECT user_name FROM user ORDER BY id DESC LIMIT 1").fetchone()[0]
        db.close()
        return name.encode("cp437")
    with open(main, "rb") as f:
        f.seek(-1536, os.SEEK_END)
        record = f.read(1536)
    return record[9:9 + record[8]]


class Door(bl.Door):
    """qscan in the board's node directory with QSCAN_USERS naming the base."""

    def __init__(self, kind, main, node):
        bl.launch.Door.__init__(self, bl.QSCAN, [node, "1", "50"], node, line="fd",
                                local="null", env={"QSCAN_USERS": f"{kind}:{main}"},
                                screens=False, nodelay=True, timeout=60, watch_prefix="qsb-")


class Yardstick:
    """enigma_c or plain_read over pipes: one lookup or whole read per call, in ns."""

    def __init__(self, kind, main):
        self.kind = kind
        program = "enigma_c" if kind == "enigma" else "plain_read"
        self.proc = subprocess.Popen([os.path.join(bl.BENCH_BIN, program), main],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.size = os.path.getsize(main)

    def ask(self, name):
        if self.kind == "enigma":
            self.proc.stdin.write(name.decode("cp437").encode("utf-8") + b"\n")
        else:
            self.proc.stdin.write(b"%d\n" % MYSTIC_BLOCK)
        self.proc.stdin.flush()
        ns, got = (int(x) for x in self.proc.stdout.readline().split())
        if self.kind == "mystic" and got != self.size:
            raise RuntimeError(f"plain_read read {got} of {self.size} bytes")
        return ns, got

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def ms(values):
    return {"median": round(statistics.median(values) / 1e6, 3),
            "min": round(min(values) / 1e6, 3)}


def timed(kind, rounds, cpu):
    main, node = board(kind, GENERATED)
    last = last_name(kind, main)
    # ENiGMA½: typed as stored, the unique index answers; in another letter case, the scan.
    names = {"found": last.lower(), "missing": MISSING}
    if kind == "enigma":
        names["found_as_stored"] = last
    yard = Yardstick(kind, main)
    door = Door(kind, main, node)
    for pid in (0, door.pid, yard.proc.pid):
        bl.pin(pid, cpu)
    took = {k: [] for k in names}
    base = {k: [] for k in names}
    try:
        sock, raw = door.sock, door.line_raw
        sock.settimeout(60)
        bll.recv_until(sock, raw, bl.prompt_out)
        for r in range(rounds + 1):
            order = list(names) if r % 2 == 0 else list(reversed(names))
            for what in order:
                ns, rows = yard.ask(names[what])
                if kind == "enigma" and (rows > 0) != (what != "missing"):
                    raise RuntimeError(f"enigma_c answered the {what} name wrongly")
                base[what].append(ns)
                first, _, answer = bll.ask(sock, raw, names[what])
                if (b"User Information for" in answer) != (what != "missing"):
                    raise RuntimeError(f"the door answered the {what} name wrongly")
                took[what].append(first)
        door.send(b"\r")
        code = door.exit_code()
    finally:
        door.close()
        yard.close()
    for series in (*took.values(), *base.values()):
        del series[0]
    return {
        "users": 1_000_000,
        "names": {k: v.decode("cp437") for k, v in names.items()},
        "door_first_byte_ms": {k: ms(v) for k, v in took.items()},
        "yardstick_ms": {k: ms(v) for k, v in base.items()},
        "ratio": {k: round(statistics.median(took[k]) / statistics.median(base[k]), 3)
                  for k in names},
        "exit_code": code,
    }


def peak_memory(kind, synthetic):
    main, node = board(kind, synthetic)
    name = last_name(kind, main)
    door = Door(kind, main, node)
    try:
        door.wait(lambda: bl.prompt_out(door.line_raw), 60, "the prompt")
        door.send(name + b"\r")
        door.wait(lambda: door.line_raw.rfind(b"Looking up") >= 0 and
                  bl.prompt_out(door.line_raw, door.line_raw.rfind(b"Looking up")),
                  120, "the answer")
        hwm = bl.status_kb(door.pid, "VmHWM")
        found = b"User Information for" in door.line_raw
        door.send(b"\r")
        code = door.exit_code()
    finally:
        door.close()
    if code != 0 or not found:
        raise RuntimeError(f"the door did not find {name!r} in {main} (exit {code})")
    return hwm


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    kinds = sys.argv[2:] or ["enigma", "mystic"]
    cpu, _ = bl.measure_cpu()
    result = {"rounds": rounds, "cpu": cpu}
    for kind in kinds:
        result[kind] = timed(kind, rounds, cpu)
        big, small = peak_memory(kind, GENERATED), peak_memory(kind, 0)
        result[kind]["hwm_kb"] = {"1000000": big, "10": small, "diff": big - small}
    bl.save("enigma_mystic", result)
    return 0 if all(result[k]["exit_code"] == 0 for k in kinds) else 1


if __name__ == "__main__":
    bl.answer_help(__doc__)
    sys.exit(main())
