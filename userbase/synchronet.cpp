#include "userbase/synchronet.h"

#include <array>
#include <optional>

#include "userbase/dates.h"
#include "userbase/names.h"

namespace userbase::synchronet {

namespace {

// A field's value for a user's information: absent when the board keeps it empty.
std::optional<std::string> Text(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

Gender GenderOf(std::string_view value) {
  if (value.empty()) return Gender::kAbsent;
  if (value == "M") return Gender::kMale;
  if (value == "F") return Gender::kFemale;
  return Gender::kNeither;  // '?' when unset, or a letter the sysop added
}

bool Refuse(std::string* error, std::string_view field, std::string_view value,
            std::string_view why) {
  std::string quoted;
  for (char c : value) quoted += static_cast<uint8_t>(c) < 0x20 || c == 0x7F ? '?' : c;
  *error = std::string(field) + " \"" + quoted + "\" " + std::string(why);
  return false;
}

// The birth date: "CCYYMMDD", or the older form with separators, month first unless a
// first part above 12 shows the day comes first. Empty, or all zeros, when unset.
bool Birth(std::string_view value, std::optional<Date>* out, std::string* error) {
  if (value.empty() || value == "00000000" || value == "00/00/00") return true;
  Date d;
  if (value.size() == 8 && Digits(value, 4, &d.year) && Digits(value.substr(4), 2, &d.month) &&
      Digits(value.substr(6), 2, &d.day) && IsCalendarDate(d)) {
    *out = d;
    return true;
  }
  if (std::optional<Date> md = ParseMmDdYy(value)) {
    *out = md;
    return true;
  }
  int first = 0, second = 0;
  if (value.size() == 8 && value[2] == '/' && value[5] == '/' && Digits(value, 2, &first) &&
      Digits(value.substr(3), 2, &second) && first > 12) {
    // Day first: the same date with its parts swapped.
    std::string swapped(value);
    swapped[0] = value[3];
    swapped[1] = value[4];
    swapped[3] = value[0];
    swapped[4] = value[1];
    if (std::optional<Date> dm = ParseMmDdYy(swapped)) {
      *out = dm;
      return true;
    }
  }
  return Refuse(error, "BIRTH", value, "is no date (CCYYMMDD or MM/DD/YY)");
}

bool Stamp(std::string_view name, std::string_view value, std::optional<Moment>* out,
           std::string* error) {
  if (value.empty()) return true;
  *out = ParseIsoBasicUtc(value);
  if (*out) return true;
  return Refuse(error, name, value, "is no date and time (YYYYMMDDThhmm[ss]Z)");
}

bool Count(std::string_view name, std::string_view value, std::optional<int64_t>* out,
           std::string* error) {
  int64_t n = 0;
  if (value.empty()) {
    *out = 0;
    return true;
  }
  if (!Decimal(value, &n)) return Refuse(error, name, value, "is not a number");
  *out = n;
  return true;
}

// A user.dat field: up to its first ETX, CR or LF.
std::string_view DatField(std::string_view record, size_t at, size_t len) {
  return TextUpTo(record.substr(at, len), std::string_view("\x03\r\n", 3));
}

}  // namespace

Decoded DecodeTabRecord(std::string_view record, UserInfo* info, std::string* error) {
  if (record.size() != kTabRecordSize || record.back() != '\n') {
    *error = "the record does not end in a line feed at byte 1000";
    return Decoded::kBad;
  }
  std::array<std::string_view, kTabFieldCount> field{};
  std::string_view rest = record.substr(0, kTabRecordSize - 1);
  for (size_t i = 0; i < kTabFieldCount && !rest.empty(); ++i) {
    const size_t tab = rest.find('\t');
    field[i] = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
  }
  uint64_t misc = 0;
  if (!field[kTabMisc].empty() && !Hex(field[kTabMisc], &misc)) {
    Refuse(error, "MISC", field[kTabMisc], "is not a hexadecimal number");
    return Decoded::kBad;
  }
  if ((misc & (kMiscDeleted | kMiscInactive)) != 0 || field[kTabAlias].empty())
    return Decoded::kGone;
  UserInfo u;
  u.name = std::string(field[kTabAlias]);
  u.real_name = Text(field[kTabName]);
  u.location = Text(field[kTabLocation]);
  u.language = Text(field[kTabLang]);
  u.gender = GenderOf(field[kTabGender]);
  if (!Birth(field[kTabBirth], &u.birth_date, error) ||
      !Stamp("LASTON", field[kTabLastOn], &u.last_call, error) ||
      !Stamp("FIRSTON", field[kTabFirstOn], &u.first_call, error) ||
      !Count("LOGONS", field[kTabLogons], &u.total_calls, error) ||
      !Count("TIMEON", field[kTabTimeOn], &u.total_minutes, error))
    return Decoded::kBad;
  *info = std::move(u);
  return Decoded::kUser;
}

Decoded DecodeDatRecord(std::string_view record, UserInfo* info, std::string* error) {
  if (record.size() != kDatRecordSize) {
    *error = "the record is not 834 bytes long";
    return Decoded::kBad;
  }
  uint64_t misc = 0;
  const std::string_view misc_text = DatField(record, kDatMiscAt, kDatMiscLen);
  if (!misc_text.empty() && !Hex(misc_text, &misc)) {
    Refuse(error, "misc", misc_text, "is not a hexadecimal number");
    return Decoded::kBad;
  }
  const std::string_view alias = DatField(record, kDatAliasAt, kDatAliasLen);
  if ((misc & (kMiscDeleted | kMiscInactive)) != 0 || alias.empty()) return Decoded::kGone;
  UserInfo u;
  u.name = std::string(alias);
  u.real_name = Text(DatField(record, kDatNameAt, kDatNameLen));
  u.location = Text(DatField(record, kDatLocationAt, kDatLocationLen));
  const char sex = record[kDatSexAt];
  u.gender = sex == kPad || sex == '\0' || sex == ' ' ? Gender::kAbsent
                                                      : GenderOf(std::string_view(&sex, 1));
  if (!Birth(DatField(record, kDatBirthAt, kDatBirthLen), &u.birth_date, error)) {
    return Decoded::kBad;
  }
  const std::pair<const char*, size_t> stamps[] = {{"last on", kDatLastOnAt},
                                                   {"first on", kDatFirstOnAt}};
  for (const auto& [name, at] : stamps) {
    const std::string_view text = DatField(record, at, kDatLastOnLen);
    uint64_t seconds = 0;
    if (!text.empty() && !Hex(text, &seconds)) {
      Refuse(error, name, text, "is not a hexadecimal time");
      return Decoded::kBad;
    }
    if (seconds == 0) continue;
    (at == kDatLastOnAt ? u.last_call : u.first_call) = Moment{static_cast<int64_t>(seconds), true};
  }
  if (!Count("logons", DatField(record, kDatLogonsAt, kDatLogonsLen), &u.total_calls, error) ||
      !Count("time on", DatField(record, kDatTimeOnAt, kDatTimeOnLen), &u.total_minutes, error))
    return Decoded::kBad;
  *info = std::move(u);
  return Decoded::kUser;
}

std::string_view NameRecordAlias(std::string_view record) {
  return TextUpTo(record.substr(0, kNameRoom), std::string_view("\x03\r\n", 3));
}

}  // namespace userbase::synchronet
