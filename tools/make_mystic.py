#!/usr/bin/python3
"""Build a Mystic 1.10 board directory for Quillscan from the readable list of users.

The list is the one tools/make_board.py reads (examples/users.txt). The directory gets:
  mystic.dat            the start of Mystic's configuration: DataPath (the data/ directory)
  data/users.dat        1536-byte records (RecUser of Mystic 1.10 A38, packed): Pascal strings
                        of code page 437, Birthday a Julian day number, FirstOn and LastOn DOS
                        packed date-times in local time (here: as the list gives them, UTC)
  tempN/door32.sys      a DOOR32.SYS for a local call on each node N (line 4 "Mystic 1.10 A38",
                        line 5 the caller's record number)

Each [user] becomes a record in the order of the list (texts cut to their rooms: a name to
30); a user with "record = none" is written as a deleted record (Flags $04). Gender is M or
F, anything else U (unknown). Mystic keeps no total time and no language. --synthetic N
puts N generated users before the listed ones. The output is the same for the same input.
"""

import argparse
import datetime
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_board  # noqa: E402

RECORD_SIZE = 1536
# (offset, room) of the strings the door reads or checks; room counts the length byte.
HANDLE, REAL_NAME, PASSWORD, CITY, THEME = (8, 31), (39, 31), (70, 16), (117, 26), (892, 21)
FLAGS_AT, BIRTHDAY_AT, GENDER_AT, SECURITY_AT = 4, 185, 189, 921
FIRST_ON_AT, LAST_ON_AT, CALLS_AT = 1044, 1048, 1052
DELETED = 0x04
CONFIG_DATA_PATH = (98, 81)  # RecConfig.DataPath: String[80] after 17 bytes and SystemPath
CONFIG_SIZE = 8192


def pstr(buf, field, text, what):
    at, room = field
    data = make_board.cp437(text, what)
    if len(data) > room - 1:
        raise make_board.BoardError(f"{what}: {len(data)} characters, room for {room - 1}")
    buf[at] = len(data)
    buf[at + 1:at + 1 + len(data)] = data


def dos_stamp(when):
    if when is None or when.year < 1980 or when.year > 2107:
        return 0
    return ((when.year - 1980) << 25 | when.month << 21 | when.day << 16 | when.hour << 11
            | when.minute << 5 | when.second // 2)


def julian(when):
    return when.toordinal() + 1721425 if when else 0


def mmddyy(text):
    try:
        when = datetime.datetime.strptime(text or "", "%m/%d/%y")
    except ValueError:
        return None
    return when.replace(year=when.year - 100) if when.year > 2030 else when


def record(user, permidx):
    r = bytearray(RECORD_SIZE)
    struct.pack_into("<i", r, 0, permidx)
    deleted = user.get("record", "").lower() == "none"
    struct.pack_into("<I", r, FLAGS_AT, DELETED if deleted else 0)
    name = user["name"]
    pstr(r, HANDLE, name[:30], "name")
    pstr(r, REAL_NAME, user.get("real name", "")[:30], f"{name}: real name")
    pstr(r, PASSWORD, "NEVERSHOWN", "password")
    pstr(r, CITY, user.get("location", "")[:25], f"{name}: location")
    pstr(r, THEME, "default", "theme")
    struct.pack_into("<i", r, BIRTHDAY_AT, julian(mmddyy(user.get("birthdate"))))
    gender = user.get("gender", "U")[:1].upper()
    r[GENDER_AT] = ord(gender if gender in "MF" and gender else "U")
    struct.pack_into("<h", r, SECURITY_AT, 20)
    first = mmddyy(user.get("first call"))
    last = None
    if user.get("last call"):
        last = datetime.datetime.fromisoformat(user["last call"].replace("Z", "+00:00"))
        last = last.replace(tzinfo=None)
    struct.pack_into("<III", r, FIRST_ON_AT, dos_stamp(first), dos_stamp(last),
                     make_board.parse_int(user.get("total calls", "0"), "total calls", 0,
                                          2**31 - 1))
    return bytes(r)


def build(board_dir, board, caller, users, synthetic=0):
    data_dir = os.path.join(board_dir, "data")
    os.makedirs(data_dir, exist_ok=True)
    config = bytearray(CONFIG_SIZE)
    pstr(config, (0, 9), "1.10 A38", "version")
    pstr(config, CONFIG_DATA_PATH, os.path.abspath(data_dir) + "/", "data path")
    with open(os.path.join(board_dir, "mystic.dat"), "wb") as f:
        f.write(config)
    caller_record = 0
    count = 0
    with open(os.path.join(data_dir, "users.dat"), "wb") as f:
        for i in range(synthetic):
            f.write(record(make_board.synthetic_user(i), i + 1))
        count = synthetic
        for user in users:
            count += 1
            f.write(record(user, count))
            if not caller_record and user["name"].upper() == caller.get("name", "").upper():
                caller_record = count
    level = caller.get("security", "20")
    cname = caller.get("name", "Local Caller")
    for node in board.get("nodes", "1").replace(",", " ").split():
        node_dir = os.path.join(board_dir, f"temp{node}")
        os.makedirs(node_dir, exist_ok=True)
        lines = ["0", "0", "38400", "Mystic 1.10 A38", str(caller_record or 1), cname, cname,
                 level, caller.get("minutes", "60"), caller.get("graphics", "1"), node]
        with open(os.path.join(node_dir, "door32.sys"), "wb") as f:
            f.write("".join(line + "\n" for line in lines).encode("cp437"))
    return count


def main(argv=None):
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("users", nargs="?", help="the list of users (tools/make_board.py)")
    parser.add_argument("-o", "--output", required=True, help="board directory to write")
    parser.add_argument("--synthetic", type=int, default=0, metavar="N")
    args = parser.parse_args(argv)
    try:
        board, caller, users = make_board.read_list(args.users)
        count = build(args.output, board, caller, users, args.synthetic)
    except (make_board.BoardError, OSError) as e:
        print(f"make_mystic: {e}", file=sys.stderr)
        return 1
    print(f"make_mystic: {args.output}: {count} records")
    return 0


if __name__ == "__main__":
    sys.exit(main())
