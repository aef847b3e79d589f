#!/usr/bin/python3
"""The boards' own user bases: a lookup asked over the caller's line, end to end, on the
largest base of each kind (Synchronet 3.20's user.tab with name.dat: 1,000,000 users; WWIV's
user.lst with names.lst: 65,535 users, the most its 16-bit user numbers count; written by
tools/make_userbase.py), against a plain C read of the file the lookup
scans (name.dat, names.lst) in the same run; and the door's peak memory there against a base
of 10 users of the same kind.

As bench/bench_lookup_line.py does for Telegard's index: a remote ANSI call on a socketpair,
no local screen; each round asks for the last user (the whole index is scanned, then one
record is read under the board's lock) and for a name that is not there (the whole index is
scanned), timed from the caller's Enter to the answer's first byte; between them
bench/plain_read reads the scanned file whole in the door's block size. Medians of ROUNDS
rounds (the first left out); the ratio is the slower name against the read. The door,
plain_read and this driver share one CPU. Memory: VmHWM of the door after the lookup of the
last user has answered, on the big and on the 10-user base.

    bench/bench_userbases.py [ROUNDS]      (default 50)
"""

import os
import statistics
import subprocess
import sys

import bench_lookup_line as bll
import benchlib as bl

mb = bl.make_board
MAKE_USERBASE = os.path.join(bl.SRC, "tools", "make_userbase.py")
KINDS = {
    # kind: (the index scanned, its block in the door's scan (64 KiB of whole entries), the
    # users of the big base)
    "synchronet": (os.path.join("data", "user", "name.dat"), 65536 // 27 * 27, 1_000_000),
    "wwiv": (os.path.join("data", "names.lst"), 65536 // 33 * 33, 65_535),
}


def base(kind, users):
    """A board of that kind with users users (the sample's, then generated ones); made once."""
    root = os.path.join(bl.BOARDS, f"{kind}-{users}")
    stamp = os.path.join(root, ".made")
    if not os.path.exists(stamp):
        listed = len(bl.listed_users())
        subprocess.run([sys.executable, MAKE_USERBASE, "--board", kind, bl.USERS_LIST, "-o",
                        root, "--synthetic", str(max(0, users - listed))], check=True,
                       stdout=subprocess.DEVNULL)
        open(stamp, "w").close()
    return root


def last_name(users):
    listed = len(bl.listed_users())
    if users <= listed:
        return bl.listed_users()[users - 1]["name"].encode("cp437")
    return mb.synthetic_user(users - listed - 1)["name"].encode("cp437")


def timed(kind, rounds):
    scanned, block, users = KINDS[kind]
    root = base(kind, users)
    index = os.path.join(root, scanned)
    size = os.path.getsize(index)
    names = {"found": last_name(users), "missing": bll.MISSING}
    bl.write_remote_dropfile(root, 1, graphics=1)
    plain = bll.PlainRead(index)
    door = bl.Door(root, 1, line="fd", local_screen=False)
    cpu, _ = bl.measure_cpu()
    for pid in (0, door.pid, plain.proc.pid):
        bl.pin(pid, cpu)
    first = {k: [] for k in names}
    reads = []
    try:
        sock, raw = door.sock, door.line_raw
        sock.settimeout(60)
        bll.recv_until(sock, raw, bl.prompt_out)
        for r in range(rounds + 1):
            order = list(names) if r % 2 == 0 else list(reversed(names))
            for which in order:
                reads.append(plain.read(block, size))
                f, _, answer = bll.ask(sock, raw, names[which])
                if (b"User Information for" in answer) != (which == "found"):
                    raise RuntimeError(f"{kind}: the lookup of the {which} name answered wrongly")
                first[which].append(f)
        door.send(b"\r")
        code = door.exit_code()
    finally:
        door.close()
        plain.close()
    for series in first.values():
        del series[0]
    del reads[:2]
    read_ns = statistics.median(reads)
    return {
        "users": users,
        "scanned": scanned,
        "scanned_bytes": size,
        "block_bytes": block,
        "first_byte_ms": {k: bll.ms(v) for k, v in first.items()},
        "plain_read_ms": bll.ms(reads),
        "ratio": round(max(statistics.median(v) for v in first.values()) / read_ns, 3),
        "cpu": cpu,
        "exit_code": code,
    }


def peak_kb(kind, users):
    root = base(kind, users)
    bl.write_remote_dropfile(root, 1, graphics=1)
    door = bl.Door(root, 1, line="fd", local_screen=False)
    try:
        door.wait(lambda: bl.prompt_out(door.line_raw), 60, "the prompt")
        door.send(last_name(users) + b"\r")
        door.wait(lambda: door.line_raw.rfind(b"Looking up") >= 0 and
                  bl.prompt_out(door.line_raw, door.line_raw.rfind(b"Looking up")),
                  60, "the answer")
        hwm = bl.status_kb(door.pid, "VmHWM")
        found = "User Information for" in bl.plain_text(door.line_raw)
        door.send("\r")
        code = door.exit_code()
    finally:
        door.close()
    if code != 0 or not found:
        raise RuntimeError(f"{kind}: the last of {users} users was not found (exit {code})")
    return hwm


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    bl.need_build()
    result = {}
    for kind in KINDS:
        result[kind] = timed(kind, rounds)
        users = KINDS[kind][2]
        big, small = peak_kb(kind, users), peak_kb(kind, 10)
        result[kind]["peak_kb"] = {str(users): big, "10": small, "diff": big - small}
    result["rounds"] = rounds
    bl.save("userbases", result)
    return 0 if all(result[k]["exit_code"] == 0 for k in KINDS) else 1


if __name__ == "__main__":
    bl.answer_help(__doc__)
    sys.exit(main())
