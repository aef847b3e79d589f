#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets to fuzz/corpus/NAME/ (a few valid files each).

The seeds are committed; run this again only to change them. The output is the same bytes on
every run.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
import records as rl  # noqa: E402  (the layout of the user files, from host/records.h)
import make_userbase as ub  # noqa: E402  (the Synchronet and WWIV records)
IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def text(s):
    return s.encode("cp437")


def dropfiles():
    lines = ["MY BOARD", "JOHN", "SYSOP", "COM2", "14400 BAUD,N,8,1", "0", "JANE", "DOE",
             "SPRINGFIELD", "1", "50", "45"]
    write("dropfile", "example_crlf", text("\r\n".join(lines) + "\r\n"))
    write("dropfile", "example_lf", text("\n".join(lines) + "\n"))
    local = ["THE QUIET ROOM", "ADA", "LOVE", "COM0", "0 BAUD,N,8,1", "0", "BOB", "", "X",
             "258", "-7", "-1"]
    write("dropfile", "local_call", text("\r\n".join(local) + "\r\n"))
    write("dropfile", "short", text("ONLY A BOARD NAME\r\nA\r\n"))
    long_name = ["B" * 40, "S", "S", "COM10", "19200BPS", "0", "N" * 36, "LAST", "C", "2",
                 "$FF", "60"]
    write("dropfile", "long_fields", text("\r\n".join(long_name) + "\r\n"))
    # Lines longer than a read of the text reader (4096 bytes), a CR LF across the end of one
    # read, and a last line without a line end.
    long_lines = ["MY BOARD", "S" * 4095, "SYSOP", "COM2", "2400", "0", "J" * 300, "DOE"]
    write("dropfile", "long_lines", text("\r\n".join(long_lines) + "\r\n" + "X" * 5000))
    door32 = ["2", "5", "38400", "B" * 5000, "7", "JANE DOE", "JANED", "100", "60", "1", "1"]
    write("dropfile", "door32_long", text("\r\n".join(door32) + "\r\n"))
    doorsys = ["COM1:", "19200", "8", "1"] + [""] * 5 + ["JANE DOE"] + [""] * 4 + ["100"] \
        + [""] * 3 + ["60", "GR"] + [""] * 15 + ["H" * 300]
    write("dropfile", "doorsys_long", text("\r\n".join(doorsys) + "\n"))


def configs():
    def config(path, size=7076):
        rec = b"\x00\x00" + bytes([len(path)]) + path
        return rec + b"\x00" * (size - len(rec))
    write("config", "data_path", config(b"C:\\TG\\DATA\\"))
    write("config", "long_path", config(b"D:\\" + b"X" * 200 + b"\\"))
    write("config", "empty_path", config(b""))
    write("config", "short_file", config(b"DATA\\", 100))


def put_text(buf, at, s):
    buf[at] = len(s)
    buf[at + 1:at + 1 + len(s)] = s


def index_entry(name, record):
    entry = bytearray(rl.INDEX_ENTRY_SIZE)
    put_text(entry, rl.INDEX_NAME_AT, name)
    struct.pack_into("<h", entry, rl.INDEX_RECORD_AT, record)
    return bytes(entry)


def user_record(name, real, location, last_call, first_call, birth, gender, total_time, calls,
                language):
    rec = bytearray(rl.USER_RECORD_SIZE)
    put_text(rec, rl.USER_NAME_AT, name)
    put_text(rec, rl.REAL_NAME_AT, real)
    put_text(rec, rl.LOCATION_AT, location)
    struct.pack_into("<i", rec, rl.LAST_CALL_AT, last_call)
    put_text(rec, rl.FIRST_CALL_AT, first_call)
    put_text(rec, rl.BIRTHDATE_AT, birth)
    rec[rl.GENDER_AT] = gender
    struct.pack_into("<i", rec, rl.TOTAL_TIME_AT, total_time)
    struct.pack_into("<H", rec, rl.TOTAL_CALLS_AT, calls)
    put_text(rec, rl.LANGUAGE_AT, language)
    return bytes(rec)


def userfiles():
    idx = (index_entry(b"JOHN SMITH", 0) + index_entry(b"ANN LEE", 1) +
           index_entry(b"GONE USER", -1) + index_entry(b"\x8e\x99STR\x9a", 2))
    dat = (user_record(b"John Smith", b"Johnathan Smith", b"Springfield", 86399, b"01/02/93",
                       b"05/06/70", ord("M"), 1234, 65535, b"ENGLISH") +
           user_record(b"Ann Lee", b"Ann Lee", b"L" * 104, 0, b"12/31/99", b"01/01/80",
                       ord("F"), 0, 1, b"german swiss") +
           user_record(b"\x8e\x99str\x9a", b"", b"", -1, b"", b"", 0, -5, 0, b"\xff" * 9))

    def seed(flags, name_sel, name, idx, dat):
        return bytes([flags]) + struct.pack("<H", len(idx)) + bytes([name_sel]) + name + idx + dat

    write("userfiles", "typed_name", seed(0x03, 10, b"john smith", idx, dat))
    write("userfiles", "entry_name_ansi", seed(0x23, 0x81, b"", idx, dat))
    write("userfiles", "no_record", seed(0x11, 0x82, b"", idx, dat))
    write("userfiles", "accented_local", seed(0x34, 0x83, b"", idx, dat))
    write("userfiles", "not_found", seed(0x05, 7, b"NOBODY ", idx, dat))
    write("userfiles", "part_entry", seed(0x01, 3, b"ZED", idx + b"\x03ZED", dat))


def telnet():
    # The first byte is the size of the writes that carry the rest (0: one write).
    write("telnet", "negotiation", bytes([0]) +
          bytes([IAC, DO, ECHO, IAC, WILL, SGA, IAC, WILL, TTYPE, IAC, SB, TTYPE, 0]) +
          b"ANSI" + bytes([IAC, SE]) + b"john" + bytes([IAC, IAC]) + b" smith\r\0")
    write("telnet", "naws_with_iac", bytes([1]) +
          bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, IAC, IAC, 25, IAC, SE]) + b"ann\r\n")
    write("telnet", "plain_keys", bytes([0]) + b"ann lee\r\x08\x08\x19\x18ok\r")
    write("telnet", "commands", bytes([3]) +
          bytes([IAC, NOP, IAC, DONT, ECHO, IAC, WONT, 0, IAC, 246, IAC, 244]) + b"x\r\0" +
          bytes([IAC, SB, 99]) + b"unterminated")
    # Refused options asked for again and again, with a key among them.
    write("telnet", "refusal_storm", bytes([0]) + bytes([IAC, DO, 99, IAC, WILL, 98]) * 200 +
          b"k" + bytes([IAC, DO, 99]) * 200)


def editor():
    def keys(flags, stream, line=False, step=0):
        out = bytearray([flags])
        for k in stream:
            out += bytes([(step << 1) | (1 if line else 0), k])
        return bytes(out)

    write("editor", "local_edit",
          keys(0x00, b"john smith\x19jones\tab\x08\x08\x18ann lee\r\r"))
    write("editor", "line_ansi_arrows", keys(0x00, b"ab\x1b[A\x1b[Dcd\x7f\x80\xff\r", True))
    write("editor", "full_line", keys(0x00, b"x" * 36 + b"yz\t\x08\x19q\r" + b"\r"))
    write("editor", "upper_echo", keys(0x09, b"mixed Case\t\r", True, 1))
    mixed = bytearray([0x00])
    for i, k in enumerate(b"alternate sides\x08\r"):
        mixed += bytes([(i & 1) | (4 << 1), k])
    write("editor", "mixed_sides", bytes(mixed))
    write("editor", "idle_out", keys(0x02, b"slow", True, 127))


def watch():
    """What a watcher sends: a piece size, then messages (type, length, payload)."""
    def msg(kind, payload=b""):
        return kind + struct.pack("<H", len(payload)) + payload

    write("watch", "attach_and_keys",
          b"\x00" + msg(b"A", b"\x01") + msg(b"K", b"john smith\r") + msg(b"K", b"\x00\x48"))
    write("watch", "query", b"\x00" + msg(b"Q", b"\x01"))
    write("watch", "split_break", b"\x02" + msg(b"A", b"\x01") + msg(b"C") + msg(b"K", b"y\r"))
    write("watch", "unknown_then_keys", b"\x05" + msg(b"Z", b"later") + msg(b"K", b"k" * 300))
    write("watch", "too_long", b"\x00" + b"K\xff\x7fabc")
    write("watch", "frame", b"\x00" + msg(b"F", b"\x01\x19\x01" + b"\x19" + b"a\x1e" * 80))


def mystic():
    """Records of Mystic 1.10's users.dat (1536 bytes): a user, a deleted one, a cut one."""
    def pstr(buf, at, s):
        b = s.encode("cp437")
        buf[at] = len(b)
        buf[at + 1:at + 1 + len(b)] = b

    def dos(y, mo, d, h, mi, s):
        return (y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s // 2

    r = bytearray(1536)
    pstr(r, 8, "Jane Doe")
    pstr(r, 39, "Jane Q. Doe")
    pstr(r, 117, "Z\u00fcrich")
    struct.pack_into("<i", r, 185, 2444377)
    r[189] = ord("F")
    struct.pack_into("<III", r, 1044, dos(1999, 12, 31, 23, 59, 58), dos(2026, 5, 1, 21, 3, 10),
                     1234)
    write("mystic", "user", bytes(r))
    d = bytearray(r)
    struct.pack_into("<i", d, 4, 0x04)
    write("mystic", "deleted", bytes(d))
    write("mystic", "cut", bytes(r[:1024]))


def enigma():
    """Rows of one ENiGMA user: NUL-separated name, then property names and values."""
    def seed(name, rows):
        parts = [name] + [x for row in rows for x in row]
        return "\0".join(parts).encode("utf-8")

    write("enigma", "user", seed("Bj\u00f6rn", [
        ("real_name", "Bj\u00f6rn \u00c5str\u00f6m"), ("location", "Malm\u00f6"),
        ("birthdate", "1956-06-06T00:00:00.000+02:00"), ("sex", "M"),
        ("account_created", "2020-01-02T03:04:05.000+01:00"),
        ("last_login_timestamp", "2026-05-01T21:03:11.000Z"), ("login_count", "42.0"),
        ("minutes_online_total_count", "98765"), ("account_status", "2")]))
    write("enigma", "short_props", seed("100%_off", [
        ("\x03", "1980-05-17"), ("\x07", "4.2e1"), ("\x09", "1"), ("\x04", "\x01")]))
    write("enigma", "bad_forms", seed("\u00c9lise", [
        ("birthdate", "06/06/56"), ("login_count", "many")]))


def userbases():
    """Records as Synchronet and WWIV write them, behind the targets' selector bytes."""
    john = {"name": "JOHN SMITH", "real name": "John Quincy Smith", "location": "Springfield",
            "language": "ENGLISH", "birthdate": "04/12/68", "gender": "M",
            "last call": "2026-11-03T21:14:09Z", "first call": "01/15/93",
            "total time": "48213", "total calls": "1287"}
    gone = dict(john, record="none")
    write("synchronet", "tab_user", b"\x00" + ub.tab_record(1, john))
    write("synchronet", "tab_deleted", b"\x00" + ub.tab_record(2, gone))
    write("synchronet", "tab_fitted", b"\x01" + ub.tab_record(1, john)[:300])
    write("synchronet", "dat_user", b"\x02" + ub.dat_record(john))
    write("synchronet", "name_slot", b"\x04" + ub.name_record(john))
    write("synchronet", "main_ini",
          b"\x06name=Vertrauen\n\tqwk_id=VERT\n[dir]\n\tdata=../data/\n")
    write("wwiv", "user", b"\x00" + ub.wwiv_record(john))
    born_2005 = ub.wwiv_record(dict(john, birthdate="06/15/05"))
    write("wwiv", "user_born_2005", b"\x01" + born_2005[:700])
    write("wwiv", "index_entry", b"\x02" + b"JOHN SMITH" + bytes(21) + struct.pack("<H", 1))
    write("wwiv", "proper", b"\x04MARY-ANN O'HARA J.R.")
    write("wwiv", "config", b'\x06{"config": {"systemname": "WWIV", "datadir": "data"}}')


if __name__ == "__main__":
    userbases()
    dropfiles()
    configs()
    userfiles()
    telnet()
    editor()
    watch()
    mystic()
    enigma()
