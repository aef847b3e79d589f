"""The call log that QSCAN_LOG asks for: one whole line per event (start, each lookup, the end
and its reason), from nodes that run at once into one file; no log unless asked for."""

import os
import re
import signal


LINE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d qscan\[(\d+)\] node (\d+): (.*)$')
SPEED = 40


def read_log(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert text.endswith("\n")
    events = {}
    for line in text.splitlines():
        m = LINE.match(line)
        assert m, f"not a whole log line: {line!r}"
        events.setdefault(int(m.group(2)), []).append(m.group(3))
    return events


def start_node(run, board, node, log, **kw):
    board.write_dorinfo(node=str(node), caller=f"Caller Number{node}")
    return run([".", str(node), "50"], board.root, line="fd", env={"QSCAN_LOG": log}, **kw)


def test_nodes_at_once_write_whole_lines_with_lookups_and_end_reasons(run, board, short_dir):
    log = os.path.join(short_dir, "calls.log")
    doors = {n: start_node(run, board, n, log) for n in (1, 2, 3)}
    for door in doors.values():
        door.wait_prompt("caller")
    for round_ in range(1, 4):
        for door in doors.values():
            door.key_caller("john smith\r" if round_ % 2 else "nobody\r")
        for door in doors.values():
            door.wait_prompt("caller", count=round_ + 1)
    doors[1].key_caller("\r")
    doors[2].hang_up()
    doors[3].proc.send_signal(signal.SIGTERM)
    for door in doors.values():
        assert door.exit_code() == 0

    events = read_log(log)
    assert sorted(events) == [1, 2, 3]
    for node, lines in events.items():
        assert re.fullmatch(rf'start caller="Caller Number{node}" line="FOSSIL_COM1=fd:\d+" '
                            r'speed=38400 emulation=ANSI charset=cp437', lines[0]), lines[0]
        assert lines[1:4] == ['lookup name="john smith" found', 'lookup name="nobody" not found',
                              'lookup name="john smith" found']
        assert len(lines) == 5
    reasons = {n: re.fullmatch(r'end reason="([^"]*)" exit=(\d+) time=\d\d:\d\d:\d\d',
                               lines[4]).groups() for n, lines in events.items()}
    assert reasons == {1: ("empty answer", "0"), 2: ("lost carrier", "0"),
                       3: ("hang-up signal", "0")}


def test_timeouts_and_runtime_errors_name_their_reason(run, board, short_dir):
    log = os.path.join(short_dir, "calls.log")
    idle = start_node(run, board, 1, log, faketime=SPEED)
    idle.wait_prompt("caller")
    idle.key_caller("j")  # the inactivity watch starts with the first key of an answer
    assert idle.exit_code(60) == 0

    board.write_dorinfo(node="2", minutes=1)
    out_of_time = run([".", "2", "50"], board.root, line="fd", env={"QSCAN_LOG": log},
                      faketime=SPEED)
    out_of_time.wait_prompt("caller")
    out_of_time.key_caller("j")
    assert out_of_time.exit_code(60) == 0

    os.remove(os.path.join(board.data, "Users.Idx"))
    broken = start_node(run, board, 3, log)
    broken.wait_prompt("caller")
    broken.key_caller("john smith\r")
    assert broken.exit_code() == 2

    ends = {n: lines[-1] for n, lines in read_log(log).items()}
    assert ends[1].startswith('end reason="inactivity timeout" exit=0 time=00:03:')
    assert ends[2].startswith('end reason="time used up" exit=0 time=00:01:')
    assert re.fullmatch(r'end reason="Runtime error 2 at [0-9A-F]{4}:[0-9A-F]{4}\." exit=2 '
                        r'time=00:00:0\d', ends[3]), ends[3]


def test_no_log_unless_asked_and_a_log_that_cannot_be_written(run, board, short_dir):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe")
    door.wait_prompt("caller")
    door.key_caller("\r")
    assert door.exit_code() == 0
    assert sorted(os.listdir(short_dir)) == ["board"]

    missing = os.path.join(short_dir, "no", "such", "calls.log")
    door = run([".", "1", "50"], board.root, line="fd", local="pipe",
               env={"QSCAN_LOG": missing})
    door.wait_prompt("caller")
    door.key_caller("nobody\r")
    door.wait_prompt("caller", count=2)
    door.key_caller("\r")
    assert door.exit_code() == 0
    # Said once, with the file and the reason; the call itself goes on.
    assert door.stderr.decode().count("qscan: cannot write the call log") == 1
    assert f"cannot write the call log {missing}: No such file or directory" in door.stderr.decode()
