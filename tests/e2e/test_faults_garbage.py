"""Garbage from the caller, on a plain line and behind telnet: random bytes, runs of 0xFF, long
subnegotiations and floods of option requests. The door keeps going, an answer never grows past
36 characters, and no byte of the caller's reaches the sysop's terminal as a control."""

import random
import re

import pytest

from fault_support import (answer_rows, caller_text, echo_widths, feed_caller, seconds_to_exit,
                           stray_controls, wait_local_drawn)
from harness import PROMPT

SENTINEL = b"sentinel zq"
# Whatever state the garbage left the telnet reader in (inside a subnegotiation, behind an IAC,
# waiting for an option byte), two IAC SE bring it back to plain data.
TELNET_RESET = b"\xff\xf0\xff\xf0"


def keep_answering(data):
    """Every Enter in the garbage comes after a letter: an empty answer would end the call."""
    return data.replace(b"\r", TELNET_RESET + b"x\r")


def random_bytes(seed, n=20000):
    return random.Random(seed).randbytes(n)


def telnet_heavy(seed, n=20000):
    """Mostly telnet command bytes, with a few letters, line ends and terminal controls."""
    pool = ([0xFF] * 8 + [0xFA, 0xF0, 0xFB, 0xFC, 0xFD, 0xFE, 0xF1, 0x18, 0x1F, 0x01, 0x03]
            + [0x00, 0x0D, 0x0A, 0x08, 0x07, 0x1B, 0x0E, 0x0F, 0x7F, 0x9B] + list(b"ab ["))
    rng = random.Random(seed)
    return bytes(rng.choice(pool) for _ in range(n))


def terminal_controls(seed, n=20000):
    """Letters mixed with the controls and escape sequences a terminal would act on."""
    pieces = [b"\x07", b"\x0e", b"\x0f", b"\x1b[2J", b"\x1b]0;owned\x07", b"\x1b[31m", b"\x1bc",
              b"\x9b2J", b"\x08", b"\x18", b"\x19", b"\t", b"\r", b"x", b"y z", b"\x00"]
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += rng.choice(pieces)
    return bytes(out)


CASES = [
    ("random", "fd", random_bytes, 1),
    ("random", "telnet", random_bytes, 2),
    ("telnet-heavy", "telnet", telnet_heavy, 3),
    ("telnet-heavy", "fd", telnet_heavy, 4),
    ("terminal-controls", "fd", terminal_controls, 5),
    ("terminal-controls", "telnet", terminal_controls, 6),
]


def sysops_terminal_is_clean(door):
    assert stray_controls(door.local_raw) == []


@pytest.mark.parametrize("end", ["empty-answer", "hang-up"])
@pytest.mark.parametrize("kind,line,make,seed", CASES,
                         ids=[f"{k}-{line}-{seed}" for k, line, _, seed in CASES])
def test_garbage_from_the_caller(run, board, kind, line, make, seed, end):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line=line)
    door.wait_prompt("caller")
    door.wait_prompt()
    feed_caller(door, keep_answering(make(seed)))
    # A last answer of known text: once it is answered, the door has taken all of the garbage.
    reset = TELNET_RESET if line == "telnet" else b""
    feed_caller(door, reset + b"\x18" + SENTINEL + b"\r")
    answered = b'"' + SENTINEL + b'" does no exist'
    asked_again = (PROMPT + "\r\n:").encode()

    def next_question():
        text = caller_text(door)
        at = text.find(answered)
        return at >= 0 and text.find(asked_again, at) >= 0

    door.wait(next_question, what="the question after the sentinel")
    wait_local_drawn(door)

    text = caller_text(door)
    widths = echo_widths(text)
    assert widths and max(widths) <= 36
    names = re.findall(rb'The username "(.*)" does no exist on ', text)
    assert names[-1] == SENTINEL
    assert all(len(n) <= 36 for n in names)
    for screen in (door.caller, door.local):
        assert all(len(r) <= 36 for r in answer_rows(screen)), screen.text()
    sysops_terminal_is_clean(door)

    if end == "empty-answer":
        door.key_caller(b"\r")
    else:
        door.hang_up()
    seconds_to_exit(door)
    assert door.returncode == 0
    assert door.termios_now() == door.termios_before
    sysops_terminal_is_clean(door)


TYPED = b"john smith"


@pytest.mark.parametrize("line,data", [
    ("telnet", b"jo\xff\xfa\x18" + b"AB\r\n\xff\xff" * 20000 + b"\xff\xf0hn smith\r"),
    ("telnet", b"jo\xff\xfa\xff\xff\xf0" + b"hn smith\r"),
    ("telnet", b"jo" + b"\xff" * 4000 + b"hn smith\r\x00"),
    ("telnet", b"jo" + b"\xff" * 4001 + b"\xf1hn smith\r"),
    ("telnet", b"jo" + b"\xff\xfb\x18\xff\xfd\x1f\xff\xfe\x01\xff\xfc\x03" * 2000
     + b"hn smith\r"),
    ("fd", b"jo" + b"\xff" * 5000 + b"\x00" * 100 + b"hn smith\r"),
], ids=["subnegotiation-100k", "subnegotiation-of-iac", "ff-run-even", "ff-run-odd",
        "option-flood", "ff-run-plain"])
def test_telnet_noise_inside_an_answer_is_not_typed(run, board, line, data):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line=line)
    door.wait_prompt("caller")
    feed_caller(door, data)
    door.wait_caller("User Information for JOHN SMITH ...")
    door.wait_prompt("caller", count=2)
    # The answer's echo is the name alone: none of the noise was taken as keys.
    first_answer = caller_text(door).split((PROMPT + "\r\n:").encode())[1]
    assert first_answer.startswith(TYPED + b"\r\n")
    door.wait_local(":" + TYPED.decode())
    door.key_caller(b"\r")
    assert door.exit_code() == 0
    sysops_terminal_is_clean(door)
