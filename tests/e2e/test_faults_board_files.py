"""The board's files as an attacker or an unlucky sysop leaves them: a drop-file line of 2 GiB
without a line end (memory stays bounded, the other lines are read right, no end without the
runtime's report under an address-space limit), a door that runs out of file descriptors (the
report says too many open files, never "not found"), a directory the door may not search
(access denied), and escape sequences stored in a user's record and in the board's name (they
never reach the caller's terminal; the local screen shows their glyphs)."""

import os
import re
import signal

import pytest

from harness import BOARD_NAME, PROMPT, QSCAN, TITLE, strip_sgr

HUGE = 2 << 30  # bytes of the line without an end
KIB = 1024

# The door's resident peak while it holds the question after reading the huge line. Reading
# the line whole took 4.2 GB; a bounded read leaves the door at its usual few MiB (64 MiB leaves
# room for the sanitizers' own).
PEAK_LIMIT_KIB = 64 * KIB


def sanitized():
    with open(QSCAN, "rb") as f:
        return b"__asan_init" in f.read()


def write_sparse(path, head, tail, gap=HUGE):
    """head, then gap NUL bytes that take no disk space (one line without an end), then tail."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(head)
        f.seek(len(head) + gap)
        f.write(tail)


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


# The drop files with one unused line made 2 GiB long: what follows it must still be read.
HUGE_LINE_FILES = {
    # Line 2, the sysop's first name; the call on the line at 38400 bps for Jane Doe.
    "DORINFO1.DEF": (b"Lanternfish Harbour\r\nAda",
                     b"\r\nQuill\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJane\r\nDoe\r\nSpringfield"
                     b"\r\n1\r\n100\r\n60\r\n"),
    # Line 4, the board's software: a local call.
    "DOOR32.SYS": (b"0\r\n0\r\n0\r\nMystic",
                   b"\r\n7\r\nJane Doe\r\nJaneD\r\n100\r\n60\r\n1\r\n1\r\n"),
    # Line 5, unused: a local call, the caller's name on line 10.
    "DOOR.SYS": (b"COM0:\r\n0\r\n8\r\n1\r\nX",
                 b"\r\n" + b"\r\n".join([b""] * 4 + [b"JANE DOE"] + [b""] * 4 + [b"100"]
                                        + [b""] * 3 + [b"60", b"GR"] + [b""] * 15 + [b"JaneD"])
                 + b"\r\n"),
}


@pytest.mark.parametrize("name", list(HUGE_LINE_FILES))
def test_a_drop_file_line_of_2_gib_is_read_in_bounded_memory(run, board, name):
    temp = board.path("Temp1")
    for old in os.listdir(temp):
        os.remove(os.path.join(temp, old))
    head, tail = HUGE_LINE_FILES[name]
    write_sparse(os.path.join(temp, name), head, tail)
    remote = name == "DORINFO1.DEF"
    # Under a 1 GiB address-space limit (the sanitizers reserve more than that up front).
    wrap = None if sanitized() else ["prlimit", f"--as={1 << 30}"]
    door = run([".", "1", "50"], board.root, line="fd" if remote else None, wrap=wrap)
    door.wait_prompt("caller" if remote else "local", timeout=120)
    door.wait_prompt()
    peak = peak_kib(door.proc.pid)
    print(f"{name}: VmHWM {peak} KiB after a line of {HUGE >> 20} MiB")
    assert peak < PEAK_LIMIT_KIB
    # The lines after the huge one were read where they stand.
    if remote:
        door.wait_local("on port 1, connected at 38400 bps.")
        assert "Jane Doe" in door.local.row(25)
        door.key_caller("nobody\r")
        door.wait_caller(f'does no exist on {BOARD_NAME}')
        door.key_caller("\r")
    else:
        assert "Jane Doe" in door.local.row(25) or "JANE DOE" in door.local.row(25)
        door.key_local("\r")
    assert door.exit_code() == 0


def test_under_a_tight_address_space_limit_every_failure_names_its_cause(run, board):
    """Below the limit that the call needs, in steps of 16 KiB: whatever fails on the way ends
    with a message and never says "not found" of the board's files (the cause is memory: the
    runtime's error 8 or 203), and once the program runs (its banner is out) nothing ends it
    with an abort (exit 134) and no report. Only below the program's own start (the loader,
    the C++ runtime's set-up) is the system's word all."""
    if sanitized():
        pytest.skip("the sanitizers reserve more address space than any limit here")
    board.write_dorinfo()

    def attempt(kib):
        door = run([".", "1", "50"], board.root, line="fd", local="pipe",
                   wrap=["prlimit", f"--as={kib * KIB}"])
        code = call_until_done(door)
        text = (door.stdout + door.stderr).decode("utf-8", "replace")
        door.close()
        return code, text

    low, high = 1 * KIB, 64 * KIB  # too little to load the program; enough for the call
    assert attempt(high)[0] == 0
    while high - low > 16:
        mid = (low + high) // 2
        if attempt(mid)[0] == 0:
            high = mid
        else:
            low = mid
    codes = {}
    for kib in range(high - 512, high + 1, 16):
        code, text = attempt(kib)
        codes[kib] = code
        started = TITLE in text
        assert "not found" not in text, f"{kib} KiB:\n{text}"
        aborted = code in (134, -signal.SIGABRT)
        assert not (started and aborted), f"{kib} KiB: aborted after the start\n{text}"
        if aborted:
            continue
        assert code >= 0, f"{kib} KiB: killed by signal {-code}\n{text}"
        if code == 203:
            assert re.search(r"Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\.", text), text
        elif code != 0:
            assert text.strip(), f"{kib} KiB: exit {code} without a word"
        if started and code not in (0, 1):
            assert re.search(rf"Runtime error {code} at", text), f"{kib} KiB:\n{text}"
    print(f"the call needs {high} KiB; exit code by limit (KiB):", codes)


def call_until_done(door):
    """Drives one remote call to its end: the empty answer at the first question."""
    while door.proc.poll() is None:
        door.pump(0.05)
        if PROMPT.encode() in door.caller_raw:
            door.key_caller("\r")
            break
    return door.exit_code()


def test_too_many_open_files_is_reported_as_such_never_as_not_found(run, board):
    """The descriptor limit from just too few to run at all up to enough: every run that fails
    names its cause, the search for Config.Tg that cannot list the board's directory is runtime
    error 4 (too many open files), and "was not found" is never said of files that are there."""
    board.write_dorinfo()
    results = {}
    for limit in range(4, 16):
        door = run([".", "1", "50"], board.root, line="fd", local="pipe",
                   wrap=["prlimit", f"--nofile={limit}"])
        code = call_until_done(door)
        text = (door.stdout + door.stderr).decode("utf-8", "replace")
        results[limit] = (code, text)
        assert "not found" not in text, f"limit {limit}:\n{text}"
        assert code == 0 or text.strip(), f"limit {limit}: exit {code} without a word"
        if re.search(r"Runtime error \d+ at", text):
            assert code == 4 and "Runtime error 4 at" in text, f"limit {limit}:\n{text}"
    print({limit: code for limit, (code, _) in results.items()})
    assert any("Runtime error 4 at 0002:0B9E." in text for _, text in results.values()), \
        "no run reached the search for Config.Tg with every descriptor used"
    assert any(code == 0 for code, _ in results.values())


def test_a_directory_the_door_may_not_search_is_access_denied(run, board):
    """Run as nobody, the node's directory closed to it: runtime error 5, not "not found"."""
    for dirpath, dirs, files in os.walk(os.path.dirname(board.root)):
        os.chmod(dirpath, 0o755)
        for f in files:
            os.chmod(os.path.join(dirpath, f), 0o644)
    os.chmod(board.path("Temp1"), 0o700)
    door = run([".", "1", "50"], board.root, local="pipe",
               wrap=["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
    code = door.exit_code()
    text = (door.stdout + door.stderr).decode("utf-8", "replace")
    assert code == 5, text
    assert "Runtime error 5 at 0002:0D3A." in text
    assert "not found" not in text


# A user whose record carries terminal commands, and a board whose name does.
HOSTILE_USER = {
    "name": "EVIL\x1b[8mHIDDEN",
    "real name": "\x1b]0;owned\x07Mallory\x1b[2J",
    "location": "Here\r\nThere\x08\x08\x7f\x1bc\x0e\x00x",
    "language": "EN\x1b[5m",
    "birthdate": "\x1b[H\x07",
    "first call": "\x1b[6n",
}
HOSTILE_BOARD = "Evil\x1b]2;title\x07Board\x1b[?25l"


def door_sequences_only(raw):
    """Fails on any ESC other than the door's own colour sequences, or a control byte other
    than its CR LF line ends and the probe's backspaces."""
    rest = strip_sgr(bytes(raw))
    bad = []
    for m in re.finditer(rb"[\x00-\x07\x0b-\x0c\x0e-\x1f\x7f]|\r(?!\n)|(?<!\r)\n", rest):
        bad.append(rest[max(m.start() - 10, 0):m.end() + 10])
    return bad


@pytest.mark.parametrize("terminal", ["cp437", "utf-8"])
def test_escape_sequences_in_board_files_never_reach_the_caller(run, board, terminal):
    board.write_users([HOSTILE_USER], index=[("MALLORY", 0)])
    board.write_dorinfo(board=HOSTILE_BOARD)
    door = run([".", "1", "0"], board.root, line="fd", caller_terminal=terminal)
    door.wait_prompt("caller")
    door.key_caller("nobody\r")
    door.wait_prompt("caller", count=2)
    door.key_caller("mallory\r")
    door.wait_prompt("caller", count=3)
    raw = bytes(door.caller_raw)
    assert b"does no exist on" in raw and b"User Information for" in raw
    assert door_sequences_only(raw) == [], raw
    stand_in = "\u2190" if terminal == "utf-8" else "?"  # the glyph of ESC, or a '?'
    caller = door.caller.text()
    assert f"Real Name:   {stand_in}]0;owned" in caller
    assert f"User Information for EVIL{stand_in}[8mHIDDEN ..." in caller
    assert f"does no exist on Evil{stand_in}]2;" in caller
    # The door's own colours still reach the caller, and the local screen shows every stored
    # byte as its glyph, in its place.
    assert b"\x1b[1;37;40m" in raw
    door.wait_local("Real Name:   \u2190]0;owned\u2022Mallory\u2190[2J")
    local = door.local.text()
    assert "Location:    Here\u266a\u25d9There\u25d8\u25d8\u2302\u2190c\u266b x" in local
    assert "User Information for EVIL\u2190[8mHIDDEN ..." in local
    assert "does no exist on Evil\u2190]2;" in local
    door.key_caller("\r")
    assert door.exit_code() == 0
