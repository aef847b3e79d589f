#!/usr/bin/python3
"""Start-up: from exec to the prompt on a local call.

qscan runs on the sample board (examples/board, node 1, whose drop file is a local call) with
its standard input and output on a pty, so that the local screen is drawn there. The clock
starts in the child just before exec and stops when the prompt text has come out on the pty;
Enter on the local keyboard then ends the door. Median of RUNS runs (default 20).

    bench/bench_startup.py [RUNS]
"""

import sys
import time

import benchlib as bl


def one_run(check_screen=False):
    door = bl.Door(bl.SAMPLE_BOARD, 1, line=None, exec_stamp=True)
    try:
        door.wait(lambda: bl.local_shows(door.local_raw), 20, "the prompt")
        prompt_ns = time.monotonic_ns()
        if check_screen and not any(bl.PROMPT.decode() in row
                                    for row in bl.local_screen(door.local_raw)):
            raise RuntimeError("the prompt was taken from bytes that do not show it\n"
                               + door.describe())
        door.key_local(b"\r")
        code = door.exit_code()
        if code != 0:
            raise RuntimeError(f"qscan ended with {code}\n" + door.describe())
        return (prompt_ns - door.exec_ns) / 1e6, (prompt_ns - door.spawn_ns) / 1e6
    finally:
        door.close()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    bl.need_build()
    one_run(check_screen=True)  # also warms the page cache
    from_exec, from_spawn = [], []
    for _ in range(runs):
        a, b = one_run()
        from_exec.append(a)
        from_spawn.append(b)
    bl.save("startup", {"runs": runs, "exec_to_prompt_ms": bl.summary(from_exec),
                        "spawn_to_prompt_ms": bl.summary(from_spawn)})


if __name__ == "__main__":
    bl.answer_help(__doc__)
    main()
