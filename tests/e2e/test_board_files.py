"""The sample board generator and the board it made: the formats the door reads."""

import filecmp
import os
import struct
import subprocess

import pytest

from harness import SAMPLE_BOARD, SRC, make_board

GENERATOR = os.path.join(SRC, "tools", "make_board.py")
USERS = os.path.join(SRC, "examples", "users.txt")


def run_generator(*args):
    return subprocess.run(["/usr/bin/python3", GENERATOR, *map(str, args)],
                          capture_output=True, text=True, timeout=120)


def tree(root):
    out = set()
    for dirpath, _, names in os.walk(root):
        out.update(os.path.relpath(os.path.join(dirpath, n), root) for n in names)
    return out


def test_regenerating_the_sample_board_gives_identical_bytes(tmp_path):
    result = run_generator(USERS, "-o", tmp_path / "board")
    assert result.returncode == 0, result.stderr
    made = tree(tmp_path / "board")
    assert made == tree(SAMPLE_BOARD)
    _, mismatch, errors = filecmp.cmpfiles(tmp_path / "board", SAMPLE_BOARD, sorted(made),
                                           shallow=False)
    assert mismatch == [] and errors == []


def test_the_tools_take_the_record_layout_from_the_doors_header(tmp_path):
    records = make_board.records
    with open(records.HEADER, encoding="utf-8") as f:
        header = f.read()
    # Every constant of the header is read (none written in a form the reader passes over),
    # and the generator uses what was read.
    declared = [line for line in header.splitlines() if line.startswith("inline constexpr")]
    assert len(records.read_header(header)) == len(declared)
    assert (make_board.INDEX_ENTRY_SIZE, make_board.RECORD_SIZE) == (39, 694)
    assert make_board.FIELDS["location"] == (records.LOCATION_AT, records.LOCATION_ROOM)
    entry = make_board.index_entry(b"Ann", -2)
    assert entry[records.INDEX_NAME_AT:records.INDEX_NAME_AT + 4] == b"\x03ANN"
    assert struct.unpack_from("<h", entry, records.INDEX_RECORD_AT) == (-2,)
    # The texts lie inside the record and apart.
    spans = sorted(make_board.FIELDS.values())
    assert all(a + room <= b for (a, room), (b, _) in zip(spans, spans[1:]))
    assert spans[-1][0] + spans[-1][1] <= records.USER_RECORD_SIZE
    # A header that lost a constant the tools use is refused by name.
    changed = tmp_path / "records.h"
    changed.write_text(header.replace("inline constexpr size_t kGenderAt", "// kGenderAt"))
    with pytest.raises(ImportError, match="GENDER_AT"):
        records.load(str(changed))


def read_index(path):
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % 39 == 0
    for i in range(0, len(data), 39):
        n = data[i]
        yield data[i + 1:i + 1 + n], struct.unpack_from("<h", data, i + 37)[0]


def text_at(record, offset):
    return record[offset + 1:offset + 1 + record[offset]]


def test_sample_board_layout():
    with open(os.path.join(SAMPLE_BOARD, "Config.Tg"), "rb") as f:
        config = f.read()
    assert len(config) == 7076
    assert config[:2] == b"\0\0" and config[2:3 + config[2]] == b"\x05DATA\\"
    assert config[3 + config[2]:] == bytes(7076 - 3 - config[2])

    index = list(read_index(os.path.join(SAMPLE_BOARD, "DATA", "Users.Idx")))
    with open(os.path.join(SAMPLE_BOARD, "DATA", "Users.Dat"), "rb") as f:
        dat = f.read()
    assert len(dat) % 694 == 0
    records = [dat[i:i + 694] for i in range(0, len(dat), 694)]

    names = [name for name, _ in index]
    # Upper case by code page 437: é -> É (90h), ñ -> Ñ (A5h), ö -> Ö (99h), å -> Å (8Fh).
    assert "JOSÉ NUÑEZ".encode("cp437") in names
    assert b"BJ\x99RN \x8fSTR\x99M" in names
    assert names.count(b"JOHN SMITH") == 2
    assert (b"GHOST WRITER", -1) in index
    assert len(names) == 12 and len(records) == 11
    # Every other entry points at the record of its own name.
    for name, number in index:
        if number >= 0:
            assert make_board.upper_cp437(text_at(records[number], 0)) == name

    first = records[index[0][1]]
    assert text_at(first, 0) == b"JOHN SMITH"
    assert text_at(first, 37) == b"John Quincy Smith"
    assert text_at(first, 105) == b"Springfield, Illinois"
    assert struct.unpack_from("<i", first, 210)[0] == 1793740449  # 2026-11-03 21:14:09 UTC
    assert text_at(first, 214) == b"01/15/93"
    assert text_at(first, 232) == b"04/12/68"
    assert first[241:242] == b"M"
    assert struct.unpack_from("<i", first, 650)[0] == 48213
    assert struct.unpack_from("<H", first, 656)[0] == 1287
    assert text_at(first, 684) == b"ENGLISH"

    with open(os.path.join(SAMPLE_BOARD, "Temp1", "DORINFO1.DEF"), "rb") as f:
        lines = f.read().split(b"\r\n")
    assert lines[:12] == [b"Lanternfish Harbour", b"Ada", b"Quill", b"COM0", b"0 BAUD,N,8,1",
                          b"0", b"Jane", b"Doe", b"Springfield", b"1", b"100", b"60"]
    assert lines[12:] == [b""]


@pytest.mark.parametrize("field,value,message", [
    ("name", "A" * 37, "room for 36"),
    ("birthdate", "123456789", "room for 8"),
    ("language", "ESPERANTOS", "room for 9"),
    ("location", "Łódź", "outside code page 437"),
    ("last call", "yesterday", "not an ISO date"),
    ("last call", "2038-01-19T03:14:08Z", "32 bits"),
    ("total calls", "65536", "outside 0..65535"),
])
def test_generator_refuses_what_the_records_cannot_hold(tmp_path, field, value, message):
    users = tmp_path / "users.txt"
    fields = {"name": "X", field: value}
    users.write_text("[board]\nname = B\n[user]\n"
                     + "".join(f"{k} = {v}\n" for k, v in fields.items()), encoding="utf-8")
    result = run_generator(users, "-o", tmp_path / "b")
    assert result.returncode == 1
    assert message in result.stderr


def test_synthetic_users_wrap_record_numbers_past_16_bits(tmp_path):
    result = run_generator(USERS, "-o", tmp_path / "b", "--synthetic", 40000,
                           "--synthetic-first")
    assert result.returncode == 0, result.stderr
    index = list(read_index(tmp_path / "b" / "DATA" / "Users.Idx"))
    assert len(index) == 40012
    assert os.path.getsize(tmp_path / "b" / "DATA" / "Users.Dat") == 32767 * 694
    # The listed users come last in the index and keep records 0 to 10.
    assert index[-12] == (b"JOHN SMITH", 0)
    assert index[0] == (b"ADA BLACKWOOD 0", 11)
    assert index[32755][1] == 32766
    assert index[32756][0].endswith(b" 32756") and index[32756][1] == 11
    assert all(0 <= n < 32767 for _, n in index[:40000])
    # Generated names are unique.
    assert len({name for name, _ in index[:40000]}) == 40000
