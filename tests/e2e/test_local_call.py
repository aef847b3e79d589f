"""A local call on the sysop's terminal: the question, lookups, the information screen, the
status line, the end, and the board's files left as they were."""

import os
import re

import pytest

from harness import BOARD_NAME, PROMPT, opens_for_writing, pc_attr

DIVIDER = "\u2500" * 78

JOHN_SMITH = [
    "User Information for JOHN SMITH ...",
    DIVIDER,
    "Real Name:   John Quincy Smith",
    "Location:    Springfield, Illinois         Language:     English",
    "Birthdate:   04/12/68                      Gender:       Male",
    "Last Call:   11/03/2026 at 21:14:09        First Call:   01/15/93",
    "Total Time:  48213                         Total Calls:  1287",
    "",
    "",
    PROMPT,
]


def look_up(door, typed):
    """Types a name at the local keyboard; returns the screen rows from the echo on."""
    door.wait_prompt()
    door.key_local(typed + "\r")
    door.wait(lambda: door.local.find(":" + typed) is not None, what="the echo")
    door.wait_prompt()
    x, y = door.local.find(":" + typed)
    rows = [door.local.row(r).rstrip() for r in range(y, 24)]
    return rows[:rows.index(PROMPT, 1) + 1]


def test_lookup_shows_the_information_screen(run, board):
    door = run([".", "1", "50"], board.root)
    rows = look_up(door, "john smith")
    assert rows == [":john smith", "Looking up John Smith ...", ""] + JOHN_SMITH

    # Right-hand labels at column 44, their values at 58.
    _, y = door.local.find("Location:    Springfield")
    assert door.local.row(y).index("Language:") + 1 == 44
    assert door.local.row(y).index("English") + 1 == 58

    # Colours: Looking up in light grey, the name white, the dots dark grey; the heading cyan
    # with the name light cyan; labels light grey and values white.
    _, ly = door.local.find("Looking up John Smith")
    assert [pc_attr(door.local.cell(x, ly)) for x in (1, 12, 23)] == [7, 15, 8]
    _, hy = door.local.find("User Information for")
    assert [pc_attr(door.local.cell(x, hy)) for x in (1, 22, 33)] == [3, 11, 8]
    assert pc_attr(door.local.cell(1, hy + 1)) == 8
    assert [pc_attr(door.local.cell(x, y)) for x in (1, 14, 44, 58)] == [7, 15, 7, 15]

    door.key_local("\r")
    assert door.exit_code() == 0


# Typed name, then the rows of the screen that must be there.
EDGE_USERS = [
    # 36 characters, the longest answer; a longer location is cut to 30 and Language stays
    # at column 44; two-word language; the largest numbers.
    ("bartholomew alexander worthington iv", [
        "User Information for BARTHOLOMEW ALEXANDER WORTHINGTON IV ...",
        "Location:    Llanfairpwllgwyngyll, Isle of Language:     Old Norse",
        "Last Call:   12/31/1999 at 23:59:59        First Call:   05/05/85 (BBS v1)",
        "Total Time:  2147483647                    Total Calls:  65535",
    ]),
    # A lower-case m is not male; the epoch; a lower-case language.
    ("Epoch Zero", [
        "Location:    Greenwich                     Language:     English",
        "Birthdate:   01/01/70                      Gender:       Female",
        "Last Call:   1/01/1970 at 0:00:00          First Call:   never",
        "Total Time:  0                             Total Calls:  0",
    ]),
    ("MABEL NORTHCOTT", ["Last Call:   1/01/1970 at 23:59:59         First Call:   10/31/91"]),
    # Code page 437 letters; the last second of 32 bits; a negative total time.
    ("silas upton", [
        "Real Name:   Silas \u00c5ngel Upton",
        "Location:    K\u00f6ln am Rhein                 Language:     German",
        "Birthdate:   03/14/88                      Gender:       Female",
        "Last Call:   1/19/2038 at 3:14:07          First Call:   03/14/2015",
        "Total Time:  -5                            Total Calls:  1",
    ]),
]


def test_lookups_of_edge_records(run, board):
    door = run([".", "1", "50"], board.root)
    for typed, expected in EDGE_USERS:
        rows = look_up(door, typed)
        for row in expected:
            assert row in rows, "\n".join(rows)
    door.key_local("\r")
    assert door.exit_code() == 0


def test_an_answer_takes_36_characters_at_most(run, board):
    door = run([".", "1", "50"], board.root)
    door.wait_prompt()
    door.key_local("bartholomew alexander worthington ivXYZ\r")
    door.wait_local("User Information for BARTHOLOMEW ALEXANDER WORTHINGTON IV ...")
    assert door.local.find(":bartholomew alexander worthington iv") is not None
    assert "ivX" not in door.local.text()
    door.wait_prompt()
    door.key_local("\r")
    assert door.exit_code() == 0


@pytest.mark.parametrize("typed", [
    "nobody",
    "john smith ",    # a trailing space is part of the name
    "ghost writer",   # its index entry has no record
], ids=["unknown", "trailing-space", "no-record"])
def test_not_found_names_the_board(run, board, typed):
    door = run([".", "1", "50"], board.root)
    door.wait_prompt()
    door.key_local(typed + "\r")
    message = f'The username "{typed}" does no exist on {BOARD_NAME}'
    door.wait_local(message)
    door.wait_prompt()
    x, y = door.local.find(message)
    assert [door.local.row(r).rstrip() for r in range(y - 2, y + 4)] == [
        "Looking up " + " ".join(w.capitalize() for w in typed.split(" ")) + " ...", "",
        message, "", PROMPT, ":"]
    assert [pc_attr(door.local.cell(c, y)) for c in (1, 15, 15 + len(typed), 20 + len(typed),
                                                     36 + len(typed))] == [7, 15, 7, 7, 15]
    door.key_local("\r")
    assert door.exit_code() == 0


def test_duplicate_name_shows_the_first_entry(run, board):
    door = run([".", "1", "50"], board.root)
    rows = look_up(door, "JOHN SMITH")
    assert "Real Name:   John Quincy Smith" in rows
    assert not any("Shelbyville" in r for r in rows)
    door.key_local("\r")
    assert door.exit_code() == 0


@pytest.mark.parametrize("level,shown", [(None, False), ("101", False), ("100", True),
                                         ("0", True)])
def test_real_name_needs_the_security_level(run, board, level, shown):
    # The caller of the sample drop file has security level 100.
    door = run([".", "1"] + ([level] if level else []), board.root)
    rows = look_up(door, "jane doe")
    assert ("Real Name:   Jane Elizabeth Doe" if shown else "Real Name:   n/a") in rows
    door.key_local("\r")
    assert door.exit_code() == 0


def test_status_line_of_a_local_call(run, board):
    door = run([".", "1", "50"], board.root)
    door.wait_prompt()
    door.key_local("j")  # the key reader fills in the idle and time-left fields
    door.wait(lambda: door.local.row(25)[64:68] == "0:00", what="the idle field")
    row = door.local.row(25)
    assert row[1:9] == "Jane Doe"
    assert row[37:42] == "Node1"
    assert row[43:47] == "    "
    assert row[48:53] == "Local"
    assert row[54:58] == "Ansi"
    assert row[60:63] == "KP:" and row[69:72] == "TL:"
    assert re.fullmatch(r"(60:00 |59:[0-5]\d )", row[73:79])
    attrs = {x: pc_attr(door.local.cell(x, 25)) for x in (1, 2, 38, 44, 49, 55, 61, 65, 74, 80)}
    assert attrs == {1: 27, 2: 30, 38: 25, 44: 25, 49: 25, 55: 25, 61: 25, 65: 27, 74: 27,
                     80: 27}
    # The window ends above the status line: the typing stays off rows 24 and 25.
    assert door.local.cursor[1] <= 23
    door.key_local("\b\r")
    assert door.exit_code() == 0
    # The shutdown blanks the status row.
    assert door.local.row(25).strip() == ""
    assert door.termios_now() == door.termios_before


def test_empty_answer_ends_with_exit_0_and_no_more_output(run, board):
    door = run([".", "1", "50"], board.root)
    door.wait_prompt()
    x, y = door.local.cursor
    door.key_local("\r")
    assert door.exit_code() == 0
    assert door.local.row(y).rstrip() == ":"
    assert all(door.local.row(r).strip() == "" for r in range(y + 1, 26))
    assert door.termios_now() == door.termios_before


def test_board_files_unchanged_and_opened_for_reading_only(run, board, short_dir):
    before = board.digests()
    trace = os.path.join(short_dir, "strace.log")
    door = run([".", "1", "50"], board.root, strace=trace)
    look_up(door, "john smith")
    look_up(door, "nobody")
    door.key_local("\r")
    assert door.exit_code() == 0
    assert board.digests() == before
    assert opens_for_writing(trace, board.root, board.root) == []
    with open(trace) as f:
        log = f.read()
    # The check saw the opens it is about.
    for name in ("Config.Tg", "DORINFO1.DEF", "Users.Idx", "Users.Dat"):
        assert re.search(name + r'", O_RDONLY', log), name
