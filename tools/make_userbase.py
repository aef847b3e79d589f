#!/usr/bin/python3
"""Write the users of a readable list (the format of tools/make_board.py) as a Synchronet or a
WWIV board keeps them, with the drop file each board writes for a door on node 1.

  --board synchronet    BOARD/ctrl/main.ini (name=), BOARD/data/user/user.tab (3.20: one
                        1000-byte LF-ended line per user, 68 TAB-separated fields) or, with
                        --old, user.dat (3.19: 834-byte records, ETX-padded fields, times as
                        hex seconds), and BOARD/data/user/name.dat (27 bytes per user: the
                        alias padded with ETX to 25 bytes, CR LF); BOARD/node1/DOOR32.SYS
                        (a local call, as Synchronet writes it for a native door)
  --board wwiv          BOARD/config.json (systemname, datadir), BOARD/data/user.lst
                        (1024-byte records, record 0 no user), BOARD/data/names.lst (sorted
                        33-byte entries); BOARD/temp1/CHAIN.TXT and door32.sys (WWIV writes
                        both for every door; door32.sys gives the seconds left on line 9)

Synchronet's aliases are the names in title case (John Smith), as callers type them there;
WWIV keeps names in upper case. A user with "record = none" is a deleted user (Synchronet
MISC 01 and a blank name.dat slot, WWIV inact 01 and no names.lst entry); "status =
inactive" marks an inactive one. Last calls
are UTC. Birth dates MM/DD/YY; a two-digit year below 30 is 20YY. A first call that is no
MM/DD/YY date is left empty. Total time counts minutes. Texts go in code page 437.

--synthetic N adds N generated users after the listed ones (as make_board.py makes them), for
benchmarks; the output is the same bytes for the same input.
"""

import argparse
import calendar
import datetime
import itertools
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_board  # noqa: E402  (the list's format and the generated users)

TAB_RECORD = 1000
TAB_FIELDS = 68
DAT_RECORD = 834
NAME_RECORD = 27
ETX = b"\x03"
WWIV_RECORD = 1024
WWIV_INDEX_ENTRY = 33
WWIV_MAX_USERS = 65535  # names.lst keeps the user's number in 16 bits


class Error(Exception):
    pass


def text(user, key, room=None):
    data = make_board.cp437(user.get(key, ""), key)
    return data[:room] if room else data


def mmddyy(value):
    """(year, month, day) of an MM/DD/YY text, or None."""
    try:
        month, day, yy = (int(p) for p in value.split("/"))
        if len(value) != 8:
            return None
        year = (2000 if yy < 30 else 1900) + yy
        datetime.date(year, month, day)
        return year, month, day
    except ValueError:
        return None


def last_call(user):
    value = user.get("last call")
    return make_board.parse_last_call(value) if value else 0


def count(user, key, hi):
    value = make_board.parse_int(user.get(key, "0"), key, -2**31, 2**31 - 1)
    return max(0, min(value, hi))


def iso_utc(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime(
        "%Y%m%dT%H%M%SZ")


def gone(user):
    return user.get("record", "").lower() == "none"


def inactive(user):
    return user.get("status", "").lower() == "inactive"


# --- Synchronet ---

def tab_record(number, user):
    fields = [b""] * TAB_FIELDS
    fields[0] = str(number).encode()
    if not gone(user):
        fields[1] = alias(user)
        fields[2] = text(user, "real name", 25)
        fields[9] = text(user, "location", 30)
        birth = mmddyy(user.get("birthdate", ""))
        fields[12] = b"%04d%02d%02d" % birth if birth else b""
        fields[13] = text(user, "gender", 1) or b"?"
        when = last_call(user)
        fields[30] = iso_utc(when).encode() if when else b""
        first = mmddyy(user.get("first call", ""))
        fields[31] = b"%04d%02d%02dT0000Z" % first if first else b""
        fields[32] = str(count(user, "total calls", 65535)).encode()
        fields[34] = str(count(user, "total time", 2**31 - 1)).encode()
        fields[47] = b"SECRET"
        fields[49] = b"50"
        fields[63] = text(user, "language")[:3].lower()
    fields[16] = b"%x" % ((0x01 if gone(user) else 0) | (0x40 if inactive(user) else 0))
    line = b"".join(f.replace(b"\t", b" ") + b"\t" for f in fields)
    if len(line) > TAB_RECORD - 1:
        raise Error(f"{user.get('name')}: the record is longer than {TAB_RECORD - 1} bytes")
    return line + b"\t" * (TAB_RECORD - 1 - len(line)) + b"\n"


def dat_field(data, length):
    return data[:length] + ETX * (length - len(data[:length]))


def dat_record(user):
    rec = bytearray(b"\x03" * DAT_RECORD)

    def put(at, length, data):
        rec[at:at + length] = dat_field(data, length)

    if not gone(user):
        put(0, 25, alias(user))
        put(25, 25, text(user, "real name"))
        put(276, 30, text(user, "location"))
        birth = mmddyy(user.get("birthdate", ""))
        put(338, 8, b"%02d/%02d/%02d" % (birth[1], birth[2], birth[0] % 100) if birth else b"")
        put(354, 8, b"%08x" % last_call(user))
        first = mmddyy(user.get("first call", ""))
        put(362, 8, b"%08x" % calendar.timegm((*first, 0, 0, 0)) if first else b"")
        put(388, 5, str(count(user, "total calls", 65535)).encode())
        put(398, 5, str(count(user, "total time", 99999)).encode())
        put(497, 2, b"50")
        rec[537] = (text(user, "gender", 1) or b"?")[0]
    put(538, 8, b"%x" % ((0x01 if gone(user) else 0) | (0x40 if inactive(user) else 0)))
    rec[DAT_RECORD - 2:] = b"\r\n"
    return bytes(rec)


def alias(user):
    """The name as a caller types it on Synchronet, which keeps its letter case."""
    return make_board.cp437(user.get("name", "").title(), "name")[:25]


def name_record(user):
    name = b"" if gone(user) else alias(user)
    return name + ETX * (25 - len(name)) + b"\r\n"


def door32(board_id, caller, seconds):
    lines = ["0", "-1", "38400", board_id, "1", caller.get("name", "Local Caller"),
             caller.get("name", "Local Caller"), caller.get("security", "50"),
             str(seconds), caller.get("graphics", "1"), "1"]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def write_synchronet(out, board, caller, users, old):
    user_dir = os.path.join(out, "data", "user")
    os.makedirs(user_dir, exist_ok=True)
    os.makedirs(os.path.join(out, "ctrl"), exist_ok=True)
    os.makedirs(os.path.join(out, "node1"), exist_ok=True)
    with open(os.path.join(out, "ctrl", "main.ini"), "wb") as f:
        f.write(b"name=" + make_board.cp437(board.get("name", "Sample"), "name") +
                b"\nqwk_id=SAMPLE\noperator=" +
                make_board.cp437(board.get("sysop", "Sysop"), "sysop") +
                b"\n[dir]\n\tdata = ../data/\n")
    users_name = "user.dat" if old else "user.tab"
    with open(os.path.join(user_dir, users_name), "wb") as recs, \
            open(os.path.join(user_dir, "name.dat"), "wb") as names:
        for number, user in enumerate(users, 1):
            recs.write(dat_record(user) if old else tab_record(number, user))
            names.write(name_record(user))
    minutes = int(caller.get("minutes", "60"))
    with open(os.path.join(out, "node1", "DOOR32.SYS"), "wb") as f:
        f.write(door32("Synchronet BBS for Linux Version 3.20", caller, minutes))
    return os.path.join(user_dir, users_name)


# --- WWIV ---

def wwiv_record(user):
    rec = bytearray(WWIV_RECORD)

    def put(at, room, data):
        data = data[:room - 1]
        rec[at:at + len(data)] = data

    put(0, 31, make_board.upper_cp437(text(user, "name")))
    put(31, 21, text(user, "real name"))
    put(116, 31, text(user, "location"))
    put(165, 9, b"SECRET")
    when = last_call(user)
    if when:
        put(174, 9, datetime.datetime.fromtimestamp(when, datetime.timezone.utc)
            .strftime("%m/%d/%y").encode())
    first = mmddyy(user.get("first call", ""))
    if first:
        put(183, 9, b"%02d/%02d/%02d" % (first[1], first[2], first[0] % 100))
    gender = text(user, "gender", 1).upper()
    rec[496] = gender[0] if gender in (b"M", b"F") else ord("N")
    rec[576] = (0x01 if gone(user) else 0) | (0x02 if inactive(user) else 0)
    rec[584] = 50  # security level
    birth = mmddyy(user.get("birthdate", ""))
    if birth:
        rec[630], rec[631], rec[632] = birth[1], birth[2], birth[0] - 1900
    struct.pack_into("<H", rec, 720, count(user, "total calls", 65535))
    struct.pack_into("<I", rec, 796, max(0, when))
    struct.pack_into("<f", rec, 876, float(count(user, "total time", 2**31 - 1) * 60))
    return bytes(rec)


def chain_txt(board, caller, datadir, seconds):
    name = caller.get("name", "Local Caller")
    lines = ["1", name, name, "", "30", "M", "0", "01/01/27", "80", "25",
             caller.get("security", "50"), "0", "0", caller.get("graphics", "1"), "0",
             str(seconds), os.path.join(datadir, "..", "gfiles") + "/", datadir + "/",
             "wwiv.log", "KB", "0", board.get("name", "Sample"), board.get("sysop", "Sysop"),
             "0", "0", "0", "0", "0", "0", "8N1", "0", "0"]
    return "".join(line + "\n" for line in lines).encode("cp437")


def write_wwiv(out, board, caller, users):
    data = os.path.join(out, "data")
    os.makedirs(data, exist_ok=True)
    os.makedirs(os.path.join(out, "temp1"), exist_ok=True)
    with open(os.path.join(out, "config.json"), "w", encoding="utf-8") as f:
        json.dump({"config": {"systemname": board.get("name", "Sample"),
                              "sysopname": board.get("sysop", "Sysop"), "datadir": "data"}},
                  f, ensure_ascii=False, indent=2)
    entries = []
    with open(os.path.join(data, "user.lst"), "wb") as f:
        f.write(bytes(WWIV_RECORD))
        for number, user in enumerate(users, 1):
            if number > WWIV_MAX_USERS:
                raise Error(f"WWIV numbers users in 16 bits: at most {WWIV_MAX_USERS} users")
            f.write(wwiv_record(user))
            if not gone(user):
                entries.append((make_board.upper_cp437(text(user, "name"))[:30], number))
    entries.sort()
    with open(os.path.join(data, "names.lst"), "wb") as f:
        for name, number in entries:
            f.write(name + bytes(31 - len(name)) + struct.pack("<H", number))
    seconds = int(caller.get("minutes", "60")) * 60
    datadir = os.path.abspath(data)
    with open(os.path.join(out, "temp1", "CHAIN.TXT"), "wb") as f:
        f.write(chain_txt(board, caller, datadir, seconds))
    with open(os.path.join(out, "temp1", "door32.sys"), "wb") as f:
        f.write(door32("WWIV 5.9.0", caller, seconds))
    return os.path.join(data, "user.lst")


def main(argv=None):
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("users", nargs="?", help="the list of users (make_board.py's format)")
    parser.add_argument("--board", required=True, choices=["synchronet", "wwiv"])
    parser.add_argument("--old", action="store_true", help="Synchronet 3.19's user.dat")
    parser.add_argument("-o", "--output", required=True, help="board directory to write")
    parser.add_argument("--synthetic", type=int, default=0, metavar="N",
                        help="add N generated users")
    args = parser.parse_args(argv)
    try:
        board, caller, users = make_board.read_list(args.users)
        listed = len(users)
        users = itertools.chain(users, (make_board.synthetic_user(i)
                                        for i in range(args.synthetic)))
        os.makedirs(args.output, exist_ok=True)
        if args.board == "synchronet":
            base = write_synchronet(args.output, board, caller, users, args.old)
        else:
            base = write_wwiv(args.output, board, caller, users)
    except (Error, make_board.BoardError, OSError) as e:
        print(f"make_userbase: {e}", file=sys.stderr)
        return 1
    print(f"make_userbase: {base}: {listed + args.synthetic} users")
    return 0


if __name__ == "__main__":
    sys.exit(main())
