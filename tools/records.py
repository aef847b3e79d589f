"""The layout of Telegard's Users.Idx entries and Users.Dat records, as the door itself has it:
read from the "inline constexpr size_t kName = number;" lines of host/records.h, so that the
board generator, the fuzz seeds and the door never disagree on an offset.

Each constant is here under its name in upper case with words split by "_", without the "k":
kIndexEntrySize is INDEX_ENTRY_SIZE, kLastCallAt LAST_CALL_AT. FIELDS gives the texts of a
user record by the names the users list uses: (offset, room), room counting the length byte.
"""

import os
import re

HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host",
                      "records.h")

_CONSTANT = re.compile(r"^inline constexpr size_t k([A-Za-z0-9]+) = (\d+);", re.MULTILINE)

# The texts of a record: the list's key and the header's name of the field.
_TEXTS = {"name": "UserName", "real name": "RealName", "location": "Location",
          "first call": "FirstCall", "birthdate": "Birthdate", "language": "Language"}


def _snake(camel):
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", camel).upper()


def read_header(text):
    """The constants of a records.h text, by their Python names."""
    return {_snake(name): int(value) for name, value in _CONSTANT.findall(text)}


def load(path=HEADER):
    """The constants of the header at path; ImportError when one that the tools use is not
    there as a line of the form above."""
    with open(path, encoding="utf-8") as f:
        found = read_header(f.read())
    wanted = ["INDEX_ENTRY_SIZE", "INDEX_NAME_AT", "INDEX_NAME_ROOM", "INDEX_RECORD_AT",
              "USER_RECORD_SIZE", "LAST_CALL_AT", "GENDER_AT", "TOTAL_TIME_AT",
              "TOTAL_CALLS_AT"]
    wanted += [_snake(f) + suffix for f in _TEXTS.values() for suffix in ("_AT", "_ROOM")]
    missing = [name for name in wanted if name not in found]
    if missing:
        raise ImportError(f"{path}: no constant for {', '.join(missing)}")
    return found


_FOUND = load()
globals().update(_FOUND)

FIELDS = {key: (_FOUND[_snake(name) + "_AT"], _FOUND[_snake(name) + "_ROOM"])
          for key, name in _TEXTS.items()}
