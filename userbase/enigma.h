// ENiGMA½'s user base, db/user.sqlite3: the table user (id, user_name) and the name/value rows
// of user_property, all text in UTF-8. This module turns the rows of one user into the fields
// the door shows and holds the rules for their forms (ISO dates with an offset, numbers that
// may read back as "42.0", the account's status) and for matching a typed name. Pure: the
// statement and its rows are run on the Linux side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "userbase/user_info.h"

namespace userbase::enigma {

// The properties the door reads (prop_name), in the order of EnigmaUser's fields.
inline constexpr const char* kPropRealName = "real_name";
inline constexpr const char* kPropLocation = "location";
inline constexpr const char* kPropAffiliation = "affiliation";
inline constexpr const char* kPropBirthdate = "birthdate";
inline constexpr const char* kPropSex = "sex";
inline constexpr const char* kPropCreated = "account_created";
inline constexpr const char* kPropLastLogin = "last_login_timestamp";
inline constexpr const char* kPropLoginCount = "login_count";
inline constexpr const char* kPropMinutes = "minutes_online_total_count";
inline constexpr const char* kPropStatus = "account_status";

// account_status: 0 disabled, 1 inactive (awaiting the sysop's approval), 2 active, 3 locked.
inline constexpr int64_t kStatusActive = 2;

// A date and time as the text writes it, and the UTC offset written with it.
struct IsoStamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int offset_minutes = 0;   // east of UTC
  bool has_offset = false;  // "Z" or +hh:mm; without one the time is taken as UTC
  // Seconds since 1970-01-01 00:00:00 UTC of the moment written.
  int64_t UtcSeconds() const;
};

// Parses "YYYY-MM-DD", optionally followed by "T" (or a space) and "hh:mm[:ss[.fff]]" and
// then "Z", "+hh:mm", "+hhmm" or "+hh" (or "-"). False for any other form or a field out of
// its range.
bool ParseIso(std::string_view text, IsoStamp* out);

// A number as ENiGMA½ stores it in a text column: "42", and also "42.0" or "4.2e1" from rows
// written as floating point; blanks around it are allowed. Truncated toward zero; false for
// anything that is no finite number within 64 bits.
bool ParseNumber(std::string_view text, int64_t* out);

// One row of user_property as read (a NULL value is absent).
struct PropRow {
  std::string name;
  std::optional<std::string> value;
};

// A user as the door shows one: texts in code page 437, a field the base lacks absent.
struct EnigmaUser {
  int64_t id = 0;
  std::string name, real_name, location;
  std::optional<IsoStamp> birthdate;                   // the date part is what is shown, as written
  char sex = 0;                                        // 'M', 'F', or anything else for neither
  std::optional<int64_t> created_utc, last_login_utc;  // seconds since 1970, UTC
  std::optional<int64_t> login_count, minutes;
  int64_t status = -1;  // account_status; -1 when the row is missing
  bool active() const { return status == kStatusActive; }
};

// The rows of one user (its name from user.user_name and its properties, all UTF-8) as the
// fields the door shows. False, with the property and what was wrong, when a date or a number
// has a form the board does not write.
bool DecodeUser(int64_t id, std::string_view user_name, const std::vector<PropRow>& rows,
                EnigmaUser* out, std::string* error);

// The user as the information screen shows one: kGone for an account that is not active
// (disabled, inactive, locked, or without a status); empty texts are absent. ENiGMA½ keeps
// no language. The times stay in UTC (the platform shows them in local time).
Decoded Shown(const EnigmaUser& user, UserInfo* info);

// Compares two UTF-8 names without letter case: A-Z as a-z and the capitals of Latin-1
// (U+00C0 to U+00DE but U+00D7) as their small letters, so BJÖRN and björn are one name.
// Byte for byte otherwise; a total order (the collation of the lookup's scan).
int CompareNames(std::string_view a, std::string_view b);

// The name of the collation CompareNames is registered as, and the statement of one lookup:
// ?1 is the typed name in UTF-8. An exact match through the unique index of user_name comes
// first; only when there is none, every name equal without letter case (a scan of the index,
// behind a gate that SQLite runs first, so that an exact match never pays for the scan).
// The rows are (user id, user_name, prop_name, prop_value), those of each user together.
inline constexpr const char* kCollation = "qscan_nocase";
extern const char* const kLookupSql;

}  // namespace userbase::enigma
