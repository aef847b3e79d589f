#!/usr/bin/python3
"""Build a Telegard board directory for Quillscan from a readable list of users.

The board directory gets:
  Config.Tg             7076 bytes: 2 unused bytes, the data path (length byte and text), zeros
  <data dir>/Users.Idx  39-byte entries: the name in upper case (length byte, 36 places) and
                        the record number (int16, little-endian; -1 for no record)
  <data dir>/Users.Dat  694-byte user records
  TempN/DORINFO1.DEF    a drop file for a local call on each node N of the board

The input is a text file in UTF-8 made of sections, each a header line in brackets followed by
"key = value" lines; "#" starts a comment line, blank lines are ignored:

  [board]               once: the board itself
    name                the board's name (line 1 of the drop file)
    sysop               the sysop's first and last name (lines 2 and 3)
    data path           the DOS path of the data directory as Config.Tg stores it, ending in a
                        backslash: relative (DATA\\, against the door's current directory) or
                        with a drive letter (C:\\TG\\DATA\\, found through DOSDRIVE_C)
    data dir            where the user files go, relative to the board directory (default: the
                        data path when it is relative, else DATA)
    nodes               node numbers that get a TempN\\DORINFO1.DEF, e.g. "1, 2"
  [caller]              once: the caller that the drop files name
    name, city, graphics (0 plain, 1 ANSI, 2 AVATAR), security, minutes
  [user]                one per user, in the order of the index
    name                as the board shows it (36 characters at most)
    real name, location, language, birthdate (8), gender (M or F), first call (17)
    last call           ISO date and time in UTC, e.g. 2025-11-03T21:14:09Z
    total time, total calls
    record              "none": the index entry holds record number -1 and no record is
                        written (optional)

Texts are stored in code page 437. Users get records in Users.Dat in the order of the list
(users with "record = none" take none); two users may share a name, and the index then holds
both entries, the first one deciding a lookup.

--synthetic N adds N generated users (names like "ADA BLACKWOOD 17", deterministic, no
accented letters). Record numbers are 16-bit, so at most 32767 records exist; beyond that the
generated index entries reuse the generated records in turn (their names then differ from the
record's). --synthetic-first puts the generated entries in front of the list's entries in the
index, so that the listed users sit at the end of a long index (the slowest lookups).

The output is the same bytes for the same input: no time stamps, no randomness.
"""

import argparse
import calendar
import datetime
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import records  # noqa: E402  (the layout of the user files, from host/records.h)

CONFIG_SIZE = 7076
INDEX_ENTRY_SIZE = records.INDEX_ENTRY_SIZE
RECORD_SIZE = records.USER_RECORD_SIZE
MAX_RECORD_NUMBER = 32767
NO_RECORD = -1

# Offsets and room of the fields of a user record. Room counts the length byte.
FIELDS = records.FIELDS
LAST_CALL_AT = records.LAST_CALL_AT
GENDER_AT = records.GENDER_AT
TOTAL_TIME_AT = records.TOTAL_TIME_AT
TOTAL_CALLS_AT = records.TOTAL_CALLS_AT

# Upper case as the door makes it: ASCII letters, and the code page 437 letters that have an
# upper-case form in the code page (all others stay as they are).
CP437_UPPER = {0x81: 0x9A, 0x82: 0x90, 0x84: 0x8E, 0x86: 0x8F, 0x87: 0x80, 0x91: 0x92,
               0x94: 0x99, 0xA4: 0xA5}
UPPER_TABLE = bytes(CP437_UPPER.get(b, b - 32 if 0x61 <= b <= 0x7A else b)
                    for b in range(256))


class BoardError(Exception):
    pass


def cp437(text, what):
    try:
        return text.encode("cp437")
    except UnicodeEncodeError as e:
        raise BoardError(f"{what}: {text!r} has a character outside code page 437") from e


def upper_cp437(data):
    return data.translate(UPPER_TABLE)


def pascal(data, room, what):
    """A length byte and the text, in room bytes (room counts the length byte)."""
    if len(data) > room - 1:
        raise BoardError(f"{what}: {len(data)} characters, room for {room - 1}")
    return bytes([len(data)]) + data + bytes(room - 1 - len(data))


def config_bytes(data_path):
    path = cp437(data_path, "data path")
    if len(path) > 255:
        raise BoardError("data path: longer than 255 characters")
    out = bytes(2) + bytes([len(path)]) + path
    return out + bytes(CONFIG_SIZE - len(out))


def index_entry(name_cp437, record_number):
    entry = bytearray(INDEX_ENTRY_SIZE)
    at, room = records.INDEX_NAME_AT, records.INDEX_NAME_ROOM
    entry[at:at + room] = pascal(upper_cp437(name_cp437), room, "name")
    struct.pack_into("<h", entry, records.INDEX_RECORD_AT, record_number)
    return bytes(entry)


def parse_int(text, what, lo, hi):
    try:
        value = int(text, 10)
    except ValueError as e:
        raise BoardError(f"{what}: {text!r} is not a whole number") from e
    if not lo <= value <= hi:
        raise BoardError(f"{what}: {value} is outside {lo}..{hi}")
    return value


def parse_last_call(text):
    try:
        when = datetime.datetime.fromisoformat(text)
    except ValueError as e:
        raise BoardError(f"last call: {text!r} is not an ISO date and time") from e
    if when.tzinfo is not None:
        when = when.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    seconds = calendar.timegm(when.timetuple())
    if not -2**31 <= seconds < 2**31:
        raise BoardError(f"last call: {text} does not fit in 32 bits")
    return seconds


def record_bytes(user):
    """The 694-byte record of a user given as a dict of texts from the list."""
    rec = bytearray(RECORD_SIZE)
    for key, (offset, room) in FIELDS.items():
        data = cp437(user.get(key, ""), key)
        rec[offset:offset + room] = pascal(data, room, f"{user.get('name')}: {key}")
    last_call = parse_last_call(user.get("last call", "1970-01-01T00:00:00Z"))
    struct.pack_into("<i", rec, LAST_CALL_AT, last_call)
    gender = cp437(user.get("gender", "M"), "gender")
    if len(gender) != 1:
        raise BoardError(f"{user.get('name')}: gender is one character")
    rec[GENDER_AT] = gender[0]
    struct.pack_into("<i", rec, TOTAL_TIME_AT,
                     parse_int(user.get("total time", "0"), "total time", -2**31, 2**31 - 1))
    struct.pack_into("<H", rec, TOTAL_CALLS_AT,
                     parse_int(user.get("total calls", "0"), "total calls", 0, 65535))
    return bytes(rec)


def dorinfo_bytes(board_name, sysop, port, baud, caller_name, city, graphics, security,
                  minutes):
    """A DORINFO1.DEF: twelve lines ending in CR LF, in code page 437. port 0 with baud 0 is a
    local call."""
    sysop_first, _, sysop_last = sysop.partition(" ")
    first, _, last = caller_name.partition(" ")
    speed = f"{baud} BAUD,N,8,1"
    lines = [board_name, sysop_first, sysop_last, f"COM{port}", speed, "0", first, last, city,
             str(graphics), str(security), str(minutes)]
    return b"".join(cp437(line, "drop file") + b"\r\n" for line in lines)


def read_list(path):
    """The list at path as parse_list reads it; with no path, a board of generated users only."""
    if not path:
        return {"name": "Quillscan Bench Board"}, {}, []
    with open(path, encoding="utf-8") as f:
        return parse_list(f.read())


def parse_list(text):
    """Sections of the list: returns (board, caller, users), each a dict of texts."""
    board, caller, users = None, None, []
    current = None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            kind = line[1:-1].strip().lower()
            current = {"_line": str(number)}
            if kind == "board" and board is None:
                board = current
            elif kind == "caller" and caller is None:
                caller = current
            elif kind == "user":
                users.append(current)
            else:
                raise BoardError(f"line {number}: unexpected section [{kind}]")
            continue
        key, sep, value = line.partition("=")
        if not sep or current is None:
            raise BoardError(f"line {number}: expected 'key = value' inside a section")
        key = " ".join(key.lower().split())
        if key in current:
            raise BoardError(f"line {number}: {key} given twice")
        current[key] = value.strip()
    if board is None:
        raise BoardError("no [board] section")
    for user in users:
        if not user.get("name"):
            raise BoardError(f"line {user['_line']}: a user without a name")
    return board, caller or {}, users


FIRST_NAMES = ["ADA", "BASIL", "CORA", "DESMOND", "EDITH", "FELIX", "GRETA", "HOMER", "IRIS",
               "JASPER", "KAREN", "LEOPOLD", "MABEL", "NORRIS", "OPAL", "PERCY", "QUINN",
               "ROSALIND", "SILAS", "THEA", "URSULA", "VIRGIL", "WILMA", "XAVIER", "YVONNE",
               "ZEKE"]
LAST_NAMES = ["BLACKWOOD", "CARRAWAY", "DUNMORE", "ELLSWORTH", "FAIRBANKS", "GALLOWAY",
              "HOLLOWAY", "IVERSON", "JENNINGS", "KINGSLEY", "LANGFORD", "MERRIWEATHER",
              "NORTHCOTT", "OAKHURST", "PEMBERTON", "QUIMBY", "RADCLIFFE", "STANHOPE",
              "THORNBURY", "UPTON", "VANCE", "WHITLOCK", "YARDLEY"]
PLACES = ["Springfield", "Riverton", "Lakeside", "Fairview", "Greenville", "Bristol",
          "Madison", "Georgetown", "Salem", "Franklin", "Clinton", "Arlington"]
LANGUAGES = ["ENGLISH", "GERMAN", "FRENCH", "SPANISH", "DUTCH", "SWEDISH"]


def synthetic_name(i):
    first = FIRST_NAMES[i % len(FIRST_NAMES)]
    last = LAST_NAMES[(i // len(FIRST_NAMES)) % len(LAST_NAMES)]
    return first, last


def synthetic_user(i):
    """User i of the generated ones, from arithmetic on i alone."""
    first, last = synthetic_name(i)
    last_call = 631152000 + (i * 7919) % 1000000000  # 1990 onwards
    return {
        "name": f"{first} {last} {i}",
        "real name": f"{first.title()} {last.title()}",
        "location": f"{PLACES[i % len(PLACES)]}, Node {i % 97}",
        "language": LANGUAGES[i % len(LANGUAGES)],
        "birthdate": f"{1 + i % 12:02d}/{1 + i % 28:02d}/{40 + i % 60:02d}",
        "gender": "MF"[i % 2],
        "last call": datetime.datetime.fromtimestamp(last_call, datetime.timezone.utc)
        .isoformat(),
        "first call": f"{1 + i % 12:02d}/{1 + i % 28:02d}/{85 + i % 10:02d}",
        "total time": str((i * 37) % 500000),
        "total calls": str(i % 65536),
    }


def build(board_dir, board, caller, users, synthetic=0, synthetic_first=False):
    """Writes the board directory. Returns the number of index entries."""
    data_path = board.get("data path", "DATA\\")
    if not data_path.endswith("\\"):
        raise BoardError("data path: must end with a backslash")
    data_dir = board.get("data dir")
    if data_dir is None:
        if len(data_path) >= 2 and data_path[1] == ":" or data_path.startswith("\\"):
            data_dir = "DATA"
        else:
            data_dir = data_path.rstrip("\\")
    data_dir = os.path.join(board_dir, *[p for p in data_dir.replace("\\", "/").split("/") if p])
    os.makedirs(data_dir, exist_ok=True)

    with open(os.path.join(board_dir, "Config.Tg"), "wb") as f:
        f.write(config_bytes(data_path))

    listed = []  # (index entry, record bytes or None)
    for user in users:
        name = cp437(user["name"], "name")
        has_record = user.get("record", "").lower() != "none"
        listed.append((name, record_bytes(user) if has_record else None))
    records = sum(1 for _, rec in listed if rec is not None)
    if records > MAX_RECORD_NUMBER:
        raise BoardError(f"{records} users with records; at most {MAX_RECORD_NUMBER}")
    gen_records = min(synthetic, MAX_RECORD_NUMBER - records)
    if synthetic and gen_records == 0:
        raise BoardError("no record numbers left for generated users")

    with open(os.path.join(data_dir, "Users.Dat"), "wb") as dat, \
            open(os.path.join(data_dir, "Users.Idx"), "wb") as idx:
        listed_entries = bytearray()
        for name, rec in listed:
            if rec is None:
                listed_entries += index_entry(name, NO_RECORD)
            else:
                listed_entries += index_entry(name, dat.tell() // RECORD_SIZE)
                dat.write(rec)
        if not synthetic_first:
            idx.write(listed_entries)
        chunk = bytearray()
        for i in range(synthetic):
            if i < gen_records:
                user = synthetic_user(i)
                dat.write(record_bytes(user))
                name = user["name"]
            else:
                name = "%s %s %d" % (*synthetic_name(i), i)
            chunk += index_entry(name.encode("ascii"), records + i % gen_records)
            if len(chunk) >= 1 << 20:
                idx.write(chunk)
                chunk.clear()
        idx.write(chunk)
        if synthetic_first:
            idx.write(listed_entries)

    caller_name = caller.get("name", "Local Caller")
    dorinfo = dorinfo_bytes(board.get("name", "Quillscan Sample Board"),
                            board.get("sysop", "Sysop"), 0, 0, caller_name,
                            caller.get("city", ""),
                            parse_int(caller.get("graphics", "1"), "graphics", 0, 255),
                            parse_int(caller.get("security", "10"), "security", -2**31, 2**31 - 1),
                            parse_int(caller.get("minutes", "60"), "minutes", -2**31, 2**31 - 1))
    for node in board.get("nodes", "1").replace(",", " ").split():
        node_dir = os.path.join(board_dir, f"Temp{node}")
        os.makedirs(node_dir, exist_ok=True)
        with open(os.path.join(node_dir, "DORINFO1.DEF"), "wb") as f:
            f.write(dorinfo)
    return len(listed) + synthetic


def main(argv=None):
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("users", nargs="?", help="the list of users (see above); without it, "
                        "a board of generated users only")
    parser.add_argument("-o", "--output", required=True, help="board directory to write")
    parser.add_argument("--synthetic", type=int, default=0, metavar="N",
                        help="add N generated users (e.g. 1000000 for benchmarks)")
    parser.add_argument("--synthetic-first", action="store_true",
                        help="put the generated users before the listed ones in the index")
    args = parser.parse_args(argv)
    if args.synthetic < 0:
        parser.error("--synthetic takes a count of 0 or more")
    try:
        board, caller, users = read_list(args.users)
        os.makedirs(args.output, exist_ok=True)
        count = build(args.output, board, caller, users, args.synthetic, args.synthetic_first)
    except (BoardError, OSError) as e:
        print(f"make_board: {e}", file=sys.stderr)
        return 1
    print(f"make_board: {args.output}: {count} index entries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
