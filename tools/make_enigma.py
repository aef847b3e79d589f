#!/usr/bin/python3
"""Build an ENiGMA½ board directory for Quillscan from the readable list of users.

The list is the one tools/make_board.py reads (examples/users.txt). The directory gets:
  db/user.sqlite3        ENiGMA½'s user base: the tables user (id, user_name) and
                         user_property (user_id, prop_name, prop_value) with its schema
  config/config.hjson    the board's name (general.boardName)
  drop/nodeN/door32.sys  a DOOR32.SYS for a local call on each node N (line 4 the board's name,
                         line 5 the caller's user id)

Each [user] becomes an account named as the list gives it in proper case ("BJÖRN ÅSTRÖM" is
"Björn Åström", as a caller types it at sign-up). Its properties are written as ENiGMA½ writes
them: birthdate and account_created as ISO times with the board's UTC offset (+02:00 here),
last_login_timestamp likewise, login_count every second user as "N.0" (as rows written during
ENiGMA½'s move to better-sqlite3 read back), account_status 2 (active), or as "status = "
gives it (disabled, inactive, active, locked); a user with "record = none" is disabled (0).
A second user of the same name is left out (the name is unique). ENiGMA½ keeps no language.

--status-fixtures adds one user of each other status (inactive, locked) and a name with '%'.
--journal wal (current ENiGMA½, the default) or rollback (older releases). --synthetic N adds N
generated users for benchmarks; the listed users come after them (the last added).
The output is the same for the same input.
"""

import argparse
import datetime
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_board  # noqa: E402

SCHEMA = """
CREATE TABLE IF NOT EXISTS user (
    id          INTEGER PRIMARY KEY,
    user_name   VARCHAR NOT NULL,
    UNIQUE(user_name)
);
CREATE TABLE IF NOT EXISTS user_property (
    user_id     INTEGER NOT NULL,
    prop_name   VARCHAR NOT NULL,
    prop_value  VARCHAR,
    UNIQUE(user_id, prop_name),
    FOREIGN KEY(user_id) REFERENCES user(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS user_group_member (
    group_name  VARCHAR NOT NULL,
    user_id     INTEGER NOT NULL,
    UNIQUE(group_name, user_id)
);
"""

OFFSET = datetime.timezone(datetime.timedelta(hours=2))
STATUS_DISABLED, STATUS_INACTIVE, STATUS_ACTIVE, STATUS_LOCKED = 0, 1, 2, 3
# "status = ..." in the list: a name (as the list format of tools/make_userbase.py has it) or
# ENiGMA½'s number.
STATUS_NAMES = {"disabled": STATUS_DISABLED, "inactive": STATUS_INACTIVE,
                "active": STATUS_ACTIVE, "locked": STATUS_LOCKED}


def iso(when):
    """ENiGMA½'s getISOTimestampString(): milliseconds and the board's offset."""
    local = when.astimezone(OFFSET)
    return local.strftime("%Y-%m-%dT%H:%M:%S.") + f"{local.microsecond // 1000:03d}+02:00"


def mmddyy(text):
    """A Telegard MM/DD/YY date as midnight at the board's offset, or None."""
    try:
        when = datetime.datetime.strptime(text, "%m/%d/%y")
    except (TypeError, ValueError):
        return None
    if when.year > 2030:
        when = when.replace(year=when.year - 100)
    return when.replace(tzinfo=OFFSET)


def proper(name):
    return " ".join(w[:1].upper() + w[1:].lower() for w in name.split(" "))


def properties(user, position):
    props = {}
    for key, prop in (("real name", "real_name"), ("location", "location")):
        if user.get(key):
            props[prop] = user[key]
    born = mmddyy(user.get("birthdate"))
    if born:
        props["birthdate"] = iso(born)
    if user.get("gender"):
        props["sex"] = user["gender"][:1].upper()
    created = mmddyy(user.get("first call"))
    if created:
        props["account_created"] = iso(created)
    if user.get("last call"):
        when = datetime.datetime.fromisoformat(user["last call"].replace("Z", "+00:00"))
        if when.tzinfo is None:
            when = when.replace(tzinfo=datetime.timezone.utc)
        props["last_login_timestamp"] = iso(when)
    calls = user.get("total calls")
    if calls:
        props["login_count"] = calls + ".0" if position % 2 else calls
    if user.get("total time"):
        props["minutes_online_total_count"] = user["total time"]
    status = user.get("status", "active")
    if user.get("record", "").lower() == "none":
        status = "disabled"
    props["account_status"] = str(STATUS_NAMES.get(str(status).lower(), status))
    return props


FIXTURE_USERS = [
    {"name": "Pending Pete", "real name": "Peter Pending", "status": STATUS_INACTIVE},
    {"name": "Locked Lou", "real name": "Louise Locked", "status": STATUS_LOCKED},
    {"name": "100% Pure", "real name": "Percy Cent", "location": "Anywhere",
     "total calls": "42"},
]


def caller_door32(board_name, user_id, caller, node):
    """DOOR32.SYS as ENiGMA½ writes it, but for a local call (comm type 0)."""
    level = make_board.parse_int(caller.get("security", "30"), "security", -2**31, 2**31 - 1)
    name = caller.get("name", "Local Caller")
    lines = ["0", "-1", "115200", board_name, str(user_id), name, proper(name), str(level),
             caller.get("minutes", "546"), caller.get("graphics", "1"), str(node)]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def build(board_dir, board, caller, users, synthetic=0, journal="wal", fixtures=False):
    db_dir = os.path.join(board_dir, "db")
    os.makedirs(db_dir, exist_ok=True)
    path = os.path.join(db_dir, "user.sqlite3")
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    con = sqlite3.connect(path)
    con.execute("PRAGMA journal_mode=" + ("WAL" if journal == "wal" else "DELETE"))
    con.executescript(SCHEMA)
    listed = list(users) + (FIXTURE_USERS if fixtures else [])
    names, rows, props, caller_id = set(), [], [], 0
    next_id = 1

    def add(user, position):
        nonlocal next_id
        name = proper(user["name"]) if user["name"].isupper() else user["name"]
        if name.lower() in names:
            return None
        names.add(name.lower())
        uid = next_id
        next_id += 1
        rows.append((uid, name))
        props.extend((uid, k, v) for k, v in properties(user, position).items())
        return uid

    with con:
        for i in range(synthetic):
            add(make_board.synthetic_user(i), i)
            if len(props) > 500000:
                con.executemany("INSERT INTO user VALUES (?, ?)", rows)
                con.executemany("INSERT INTO user_property VALUES (?, ?, ?)", props)
                rows.clear()
                props.clear()
        for position, user in enumerate(listed):
            uid = add(user, position)
            if uid and proper(user["name"]) == proper(caller.get("name", "")):
                caller_id = uid
        con.executemany("INSERT INTO user VALUES (?, ?)", rows)
        con.executemany("INSERT INTO user_property VALUES (?, ?, ?)", props)
        con.execute("INSERT INTO user_group_member VALUES ('users', 1)")
    con.close()

    board_name = board.get("name", "Quillscan Sample Board")
    os.makedirs(os.path.join(board_dir, "config"), exist_ok=True)
    with open(os.path.join(board_dir, "config", "config.hjson"), "w", encoding="utf-8") as f:
        f.write("{\n    general: {\n        boardName: " + board_name + "\n    }\n}\n")
    for node in board.get("nodes", "1").replace(",", " ").split():
        node_dir = os.path.join(board_dir, "drop", f"node{node}")
        os.makedirs(node_dir, exist_ok=True)
        with open(os.path.join(node_dir, "door32.sys"), "wb") as f:
            f.write(caller_door32(board_name, caller_id or 1, caller, node))
    return next_id - 1


def main(argv=None):
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("users", nargs="?", help="the list of users (tools/make_board.py)")
    parser.add_argument("-o", "--output", required=True, help="board directory to write")
    parser.add_argument("--synthetic", type=int, default=0, metavar="N")
    parser.add_argument("--journal", choices=("wal", "rollback"), default="wal")
    parser.add_argument("--status-fixtures", action="store_true")
    args = parser.parse_args(argv)
    try:
        board, caller, users = make_board.read_list(args.users)
        count = build(args.output, board, caller, users, args.synthetic, args.journal,
                      args.status_fixtures)
    except (make_board.BoardError, OSError, sqlite3.Error) as e:
        print(f"make_enigma: {e}", file=sys.stderr)
        return 1
    print(f"make_enigma: {args.output}: {count} users")
    return 0


if __name__ == "__main__":
    sys.exit(main())
