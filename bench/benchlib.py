"""What the door benchmarks share: the build and its programs, the benchmark boards, a running
qscan with its sysop terminal on a pty and its caller on a socket (the launcher of
tests/support/door_launch.py, which the end-to-end tests use as well), CPU and memory readings
of a process, and the results file that bench/report.py turns into the table.

Standard library only (pyte for local_screen). Boards are made with tools/make_board.py.
"""

import json
import os
import re
import selectors
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "support"))
import door_launch as launch  # noqa: E402  (tests/support: what the e2e tests use as well)
from door_launch import COLS, ROWS, SAMPLE_BOARD, SRC, make_board  # noqa: E402,F401

BUILD = os.environ.get("QSCAN_BENCH_BUILD") or os.path.join(SRC, "build-bench")
QSCAN = os.path.abspath(os.environ.get("QSCAN_BIN") or os.path.join(BUILD, "qscan"))
BENCH_BIN = os.path.join(BUILD, "bench")
BOARDS = os.path.join(BUILD, "bench-boards")
RESULTS = os.path.join(BUILD, "bench-results")
USERS_LIST = os.path.join(SRC, "examples", "users.txt")

PROMPT = launch.PROMPT.encode()
TICKS = os.sysconf("SC_CLK_TCK")

BIG_ENTRIES = 1_000_000


# ---------------------------------------------------------------------------------------------
# Boards


def _stamp_ok(board, inputs):
    stamp = os.path.join(board, ".made")
    if not os.path.exists(stamp):
        return False
    made = os.path.getmtime(stamp)
    return all(os.path.getmtime(p) < made for p in inputs)


def _make(board, argv):
    if os.path.isdir(board):
        shutil.rmtree(board)
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "make_board.py")] + argv
                   + ["-o", board], check=True, stdout=subprocess.DEVNULL)
    open(os.path.join(board, ".made"), "w").close()


def listed_users():
    with open(USERS_LIST, encoding="utf-8") as f:
        _, _, users = make_board.parse_list(f.read())
    return users


def big_board():
    """The sample board's users at the end of 1,000,000 index entries (the generated ones
    first), so that its users are the slowest lookups. Made once, kept in the build dir."""
    board = os.path.join(BOARDS, "big")
    inputs = [USERS_LIST, os.path.join(SRC, "tools", "make_board.py")]
    if not _stamp_ok(board, inputs):
        generated = BIG_ENTRIES - len(listed_users())
        _make(board, [USERS_LIST, "--synthetic", str(generated), "--synthetic-first"])
    return board


def small_board():
    """Ten generated users and nothing else."""
    board = os.path.join(BOARDS, "small10")
    if not _stamp_ok(board, [os.path.join(SRC, "tools", "make_board.py")]):
        _make(board, ["--synthetic", "10"])
    return board


def sample_copy():
    """A copy of the sample board (examples/board) that the remote drop files may go into."""
    board = os.path.join(BOARDS, "sample")
    if os.path.isdir(board):
        shutil.rmtree(board)
    shutil.copytree(SAMPLE_BOARD, board)
    return board


def remote_call_board():
    """A copy of the sample board whose node 1 has a remote ANSI call."""
    board = sample_copy()
    write_remote_dropfile(board, 1, graphics=1)
    return board


def write_remote_dropfile(board, node, graphics=1, port=1, baud=38400, security=100,
                          minutes=60):
    """A DORINFO1.DEF in TempN for a remote call on COM<port> (graphics 1 is ANSI)."""
    data = make_board.dorinfo_bytes("Bench Board", "Ada Quill", port, baud, "Jane Doe",
                                    "Springfield", graphics, security, minutes)
    node_dir = os.path.join(board, f"Temp{node}")
    os.makedirs(node_dir, exist_ok=True)
    with open(os.path.join(node_dir, "DORINFO1.DEF"), "wb") as f:
        f.write(data)


def last_index_name(board):
    """The name of the last index entry, in lower case as a caller would type it."""
    with open(os.path.join(board, "DATA", "Users.Idx"), "rb") as f:
        f.seek(-make_board.INDEX_ENTRY_SIZE, os.SEEK_END)
        raw = f.read(make_board.INDEX_ENTRY_SIZE)
    return raw[1:1 + raw[0]].decode("cp437").lower()


# ---------------------------------------------------------------------------------------------
# A running door


class Door(launch.Door):
    """qscan on a board (tests/support/door_launch.py, without screens): the sysop's terminal
    is a pty (80x25; with local_screen False there is none, standard input and output are
    /dev/null), the caller's line a socketpair (line="fd", FOSSIL_COM1=fd:N) or a loopback
    connection the door makes to a listener of ours (line="tcp"), or none (a local call);
    telnet puts the line behind the door's telnet filter. What arrives on either side is kept
    raw (line_raw, local_raw).

    prefix: a command put in front of qscan (strace). exec_stamp: the child writes the
    monotonic clock to a pipe just before exec (start-up timing: exec_ns, spawn_ns)."""

    def __init__(self, board, node, line="fd", prefix=None, exec_stamp=False, security=50,
                 local_screen=True, telnet=False):
        if line is not None and telnet:
            line = {"fd": "telnet", "tcp": "telnet-tcp"}[line]
        elif line not in (None, "fd", "tcp"):
            raise ValueError(line)
        super().__init__(QSCAN, [".", node, security], board, line=line,
                         local="pty" if local_screen else "null", wrap=prefix, screens=False,
                         exec_stamp=exec_stamp, nodelay=True, timeout=30, watch_prefix="qsb-")

    @property
    def line_raw(self):
        return self.wire

    def wait_line(self, data, count=1, timeout=None):
        self.wait(lambda: self.line_raw.count(data) >= count, timeout, f"{data!r} on the line")

    def send(self, data):
        self.key_caller(data)

    def end_call(self, keys="\r"):
        """Types keys that end the door (by default Enter at the prompt: an empty answer) and
        waits for it to end; raises when it ends with an exit code other than 0."""
        self.send(keys)
        code = self.exit_code()
        if code != 0:
            raise RuntimeError(f"qscan ended with {code}\n" + self.describe())


def pump_until(doors, predicate, timeout, what="condition"):
    """Reads from all doors until predicate() holds; raises on a timeout or when a door ends
    before it holds."""
    deadline = time.monotonic() + timeout
    sel = selectors.DefaultSelector()
    registered = {}

    def sync():
        wanted = {}
        for d in doors:
            for fd in d.fds():
                wanted[fd] = d
        for fd in list(registered):
            if fd not in wanted:
                sel.unregister(fd)
                del registered[fd]
        for fd, d in wanted.items():
            if fd not in registered:
                sel.register(fd, selectors.EVENT_READ, d)
                registered[fd] = d

    try:
        while not predicate():
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"timed out waiting for {what}\n"
                                   + "\n".join(d.describe() for d in doors[:3]))
            sync()
            for key, _ in sel.select(min(left, 0.5)):
                key.data.ready(key.fd)
    finally:
        sel.close()


def pump_for(doors, seconds):
    """Keeps reading from the doors (so that no output blocks them) for seconds."""
    end = time.monotonic() + seconds
    pump_until(doors, lambda: time.monotonic() >= end, seconds + 5, "the time to pass")


# ---------------------------------------------------------------------------------------------
# Readings of a process


def cpu_ticks(pid):
    """utime + stime of a process, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def cpu_ns(pid):
    """Time the process has run on a CPU, in ns (schedstat: finer than the ticks)."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def measure_cpu():
    """The one CPU that a benchmark runs the programs it compares on (QSCAN_BENCH_CPU, else
    the last CPU this process may use), and the set of the others, for the driver. Two
    programs measured on different CPUs are not compared fairly: a wake-up costs more on some
    CPUs than on others (on a VM by several times, as the host moves its virtual CPUs about),
    and so does a read of memory, so the CPUs the scheduler happens to leave them on decide
    the ratio as much as their own work does. On one CPU, taking turns, both get the same."""
    allowed = sorted(os.sched_getaffinity(0))
    cpu = int(os.environ.get("QSCAN_BENCH_CPU", allowed[-1]))
    return cpu, (set(allowed) - {cpu}) or {cpu}


def pin(pid, cpu):
    """Keeps process pid on the one CPU cpu."""
    os.sched_setaffinity(pid, {cpu})


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def context_switches(pid):
    return (status_kb(pid, "voluntary_ctxt_switches") or 0) + \
        (status_kb(pid, "nonvoluntary_ctxt_switches") or 0)


def idle_reading(door, pumped, seconds):
    """The door's CPU and wake-ups while the doors in pumped are read from, and nothing sent,
    for seconds: the idle_* fields of a result."""
    ticks0, ns0, cs0 = cpu_ticks(door.pid), cpu_ns(door.pid), context_switches(door.pid)
    pump_for(pumped, seconds)
    ticks1, ns1, cs1 = cpu_ticks(door.pid), cpu_ns(door.pid), context_switches(door.pid)
    return {
        "idle_seconds": seconds,
        "idle_cpu_ticks": ticks1 - ticks0,
        "idle_cpu_percent_ticks": 100.0 * (ticks1 - ticks0) / TICKS / seconds,
        "idle_cpu_percent_schedstat": 100.0 * (ns1 - ns0) / 1e9 / seconds,
        "idle_context_switches": cs1 - cs0,
    }


# ---------------------------------------------------------------------------------------------
# Line texts


SGR = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")

# The local screen is drawn with cursor moves over runs of blanks, so between two words of a
# text on it there may be control sequences instead of spaces.
_GAP = rb"(?:\x20|\x1b\[[0-9;?]*[A-Za-z])+"
PROMPT_LOCAL = re.compile(_GAP.join(re.escape(w) for w in PROMPT.split(b" ")))


def local_shows(raw, pattern=PROMPT_LOCAL):
    """Whether the bytes written to the sysop's terminal draw the text (by default the
    prompt)."""
    return pattern.search(raw) is not None


def plain_text(raw):
    """The caller's bytes without ANSI sequences, as text of code page 437."""
    return SGR.sub(b"", bytes(raw)).decode("cp437")


def prompt_out(raw, after=0):
    """Whether the caller's bytes from offset after hold the prompt and its colon."""
    at = bytes(raw).find(PROMPT, after)
    return at >= 0 and b":" in raw[at + len(PROMPT):]


def local_screen(raw):
    """The sysop's screen that the bytes draw, as 25 lines of text (through pyte)."""
    import screens  # tests/support
    return screens.screen_lines(raw)


# ---------------------------------------------------------------------------------------------
# Results


def percentile(values, p):
    """The p-th percentile (nearest rank) of values."""
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * p // 100))
    return ordered[int(rank) - 1]


def summary(values):
    return {"n": len(values), "median": statistics.median(values), "min": min(values),
            "max": max(values), "p99": percentile(values, 99)}


def save(name, result):
    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, name + ".json"), "w") as f:
        json.dump(result, f, indent=2)
    print(json.dumps(result, indent=2))


def answer_help(doc):
    """-h or --help as the first argument: the script's description (its docstring, which
    shows how it is run) on standard output, and the end of the run."""
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(doc.strip())
        sys.exit(0)


def need_build():
    missing = [p for p in (QSCAN, os.path.join(BENCH_BIN, "echo_rtt"))
               if not os.path.exists(p)]
    if missing:
        sys.exit(f"missing {', '.join(missing)}: build first (bench/run_all.sh)")
