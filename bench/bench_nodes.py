#!/usr/bin/python3
"""Many nodes: DOORS doors (default 100) at once on the 1,000,000-entry board.

Every door has its own node directory Temp1..TempN with a drop file for a remote ANSI call, its
caller on a socketpair that we hold (FOSSIL_COM1=fd:N) and its local screen on a pty of its
own. Each caller types a name and leaves it in the line editor; then

1. idle: the CPU of all doors together (utime+stime and schedstat run time) over IDLE seconds
   (default 30), as a share of one core;
2. lookup: all callers press Enter at once; each caller's bytes must show the right user's
   information (or the not-found line for a name that is not there), and the time from the
   Enter to the next prompt is taken per door.

    bench/bench_nodes.py [DOORS [IDLE]]
"""

import sys
import time

import benchlib as bl

mb = bl.make_board


def lookup_cases():
    """(typed name, what the caller must see) for names spread over the end of the index: the
    sample board's users, a generated user near the end, and names with no user. The line
    editor takes printable ASCII only, so names with accented letters are left out."""
    listed = bl.listed_users()
    with_record = [u for u in listed if u.get("record", "").lower() != "none"]
    generated = bl.BIG_ENTRIES - len(listed)
    gen_records = min(generated, mb.MAX_RECORD_NUMBER - len(with_record))
    cases, seen = [], set()
    for user in listed:
        name = user["name"]
        if name in seen or not name.isascii():  # the first entry of a name decides
            continue
        seen.add(name)
        if user.get("record", "").lower() == "none":
            cases.append((name.lower(), None))
        else:
            cases.append((name.lower(), user))
    last_generated = generated - 1
    typed = "%s %s %d" % (*mb.synthetic_name(last_generated), last_generated)
    cases.append((typed.lower(), mb.synthetic_user(last_generated % gen_records)))
    cases.append(("nobody at all", None))
    return cases


def expected_texts(typed, user):
    if user is None:
        return ['The username "%s" does no exist on Bench Board' % typed]
    location = user.get("location", "")[:30]
    return ["User Information for %s ..." % user["name"],
            "Real Name:   %s" % user.get("real name", ""),
            "Location:    %s" % location]


def answer(door):
    """The caller's text from the announcement of the lookup on, once the next prompt is out."""
    raw = door.line_raw
    at = raw.rfind(b"Looking up")
    if at < 0 or not bl.prompt_out(raw, at):
        return None
    return bl.plain_text(raw[at:])


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    bl.need_build()
    board = bl.big_board()
    cases = lookup_cases()
    for node in range(1, count + 1):
        bl.write_remote_dropfile(board, node, graphics=1)
    doors = []
    try:
        for node in range(1, count + 1):
            doors.append(bl.Door(board, node, line="fd"))
        bl.pump_until(doors, lambda: all(bl.prompt_out(d.line_raw) for d in doors), 60,
                      "every door's prompt")
        plan = [cases[i % len(cases)] for i in range(count)]
        for door, (typed, _) in zip(doors, plan):
            door.send(typed)
        bl.pump_until(doors, lambda: all(d.line_raw.endswith(t.encode("cp437"))
                                         for d, (t, _) in zip(doors, plan)),
                      60, "every name's echo")

        ticks0 = sum(bl.cpu_ticks(d.pid) for d in doors)
        ns0 = sum(bl.cpu_ns(d.pid) for d in doors)
        bl.pump_for(doors, idle)
        ticks1 = sum(bl.cpu_ticks(d.pid) for d in doors)
        ns1 = sum(bl.cpu_ns(d.pid) for d in doors)
        ended = [i + 1 for i, d in enumerate(doors) if d.proc.poll() is not None]
        if ended:
            raise RuntimeError(f"doors of nodes {ended} ended while idle")

        done = {}
        start = time.monotonic()
        for door in doors:
            door.send("\r")

        def all_answered():
            now = time.monotonic()
            for i, d in enumerate(doors):
                if i not in done and answer(d) is not None:
                    done[i] = now - start
            return len(done) == len(doors)

        bl.pump_until(doors, all_answered, 120, "every lookup's answer")
        wrong = []
        for i, (door, (typed, user)) in enumerate(zip(doors, plan)):
            text = answer(door)
            missing = [t for t in expected_texts(typed, user) if t not in text]
            if missing:
                wrong.append((i + 1, typed, missing))
        rss_kb = [bl.status_kb(d.pid, "VmRSS") for d in doors]
        hwm_kb = [bl.status_kb(d.pid, "VmHWM") for d in doors]

        for door in doors:
            door.send("\r")
        codes = [d.exit_code() for d in doors]
    finally:
        for door in doors:
            door.close()

    for node, typed, missing in wrong[:5]:
        print(f"node {node}: {typed!r}: missing {missing}", file=sys.stderr)
    answers = sorted(done.values())
    bl.save("nodes", {
        "doors": count, "idle_seconds": idle,
        "idle_cpu_ticks_total": ticks1 - ticks0,
        "idle_cpu_percent_ticks": 100.0 * (ticks1 - ticks0) / bl.TICKS / idle,
        "idle_cpu_percent_schedstat": 100.0 * (ns1 - ns0) / 1e9 / idle,
        "lookups": count, "answers_right": count - len(wrong),
        "distinct_names": len(cases),
        "answer_seconds": {"median": answers[len(answers) // 2], "max": answers[-1]},
        "exit_codes_zero": sum(1 for c in codes if c == 0),
        "rss_kb_per_door": {"max": max(rss_kb), "sum": sum(rss_kb)},
        "hwm_kb_per_door_max": max(hwm_kb),
    })
    return 0 if not wrong and all(c == 0 for c in codes) else 1


if __name__ == "__main__":
    bl.answer_help(__doc__)
    sys.exit(main())
