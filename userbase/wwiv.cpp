#include "userbase/wwiv.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "userbase/dates.h"
#include "userbase/names.h"

namespace userbase::wwiv {

namespace {

std::string_view Stored(std::string_view record, size_t at, size_t room) {
  return TextUpTo(record.substr(at, room), std::string_view("\0", 1));
}

std::optional<std::string> Text(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

uint32_t UInt32At(std::string_view r, size_t at) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(r[at + i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

std::string Quoted(std::string_view value) {
  std::string q = "\"";
  for (char c : value) q += static_cast<uint8_t>(c) < 0x20 || c == 0x7F ? '?' : c;
  return q + "\"";
}

// A "MM/DD/YY" text field: absent when empty.
bool DateText(std::string_view record, size_t at, size_t room, const char* name,
              std::optional<Date>* out, std::string* error) {
  const std::string_view text = Stored(record, at, room);
  if (text.empty()) return true;
  *out = ParseMmDdYy(text);
  if (*out) return true;
  *error = std::string(name) + " " + Quoted(text) + " is no date (MM/DD/YY)";
  return false;
}

}  // namespace

std::string_view RecordName(std::string_view record) {
  return Stored(record, kNameAt, kNameRoom);
}

Decoded DecodeUserRecord(std::string_view record, UserInfo* info, std::string* error) {
  if (record.size() != kUserRecordSize) {
    *error = "the record is not 1024 bytes long";
    return Decoded::kBad;
  }
  const uint8_t inact = static_cast<uint8_t>(record[kInactAt]);
  const std::string_view name = RecordName(record);
  if ((inact & (kInactDeleted | kInactInactive)) != 0 || name.empty()) return Decoded::kGone;
  UserInfo u;
  u.name = ProperName(name);
  u.real_name = Text(Stored(record, kRealNameAt, kRealNameRoom));
  const std::string_view city = Stored(record, kCityAt, kCityRoom);
  const std::string_view state = Stored(record, kStateAt, kStateRoom);
  std::string location(city);
  if (!city.empty() && !state.empty()) location += ", ";
  location += state;
  u.location = Text(location);

  const char sex = record[kSexAt];
  u.gender = sex == 'M'    ? Gender::kMale
             : sex == 'F'  ? Gender::kFemale
             : sex == '\0' ? Gender::kAbsent
                           : Gender::kNeither;

  const Date birth{1900 + static_cast<uint8_t>(record[kBirthYearAt]),
                   static_cast<uint8_t>(record[kBirthMonthAt]),
                   static_cast<uint8_t>(record[kBirthDayAt])};
  if (birth.month != 0 || birth.day != 0 || birth.year != 1900) {
    if (!IsCalendarDate(birth)) {
      *error = "birthday " + std::to_string(birth.month) + "/" + std::to_string(birth.day) +
               " (year byte " + std::to_string(birth.year - 1900) + ") is no date";
      return Decoded::kBad;
    }
    u.birth_date = birth;
  }

  std::optional<Date> last_on, first_on;
  if (!DateText(record, kLastOnAt, kLastOnRoom, "laston", &last_on, error) ||
      !DateText(record, kFirstOnAt, kFirstOnRoom, "firston", &first_on, error))
    return Decoded::kBad;
  const uint32_t daten = UInt32At(record, kDatenAt);
  if (daten != 0) {
    u.last_call = Moment{static_cast<int64_t>(daten), true};
  } else if (last_on) {
    u.last_call = LocalMidnight(*last_on);
  }
  if (first_on) u.first_call = LocalMidnight(*first_on);

  u.total_calls =
      static_cast<uint8_t>(record[kLogonsAt]) | (static_cast<uint8_t>(record[kLogonsAt + 1]) << 8);
  float seconds = 0;
  const uint32_t bits = UInt32At(record, kTimeOnAt);
  std::memcpy(&seconds, &bits, sizeof seconds);
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 9.0e15f) {
    *error = "timeon " + std::to_string(seconds) + " is no count of seconds";
    return Decoded::kBad;
  }
  u.total_minutes = static_cast<int64_t>(seconds / 60);
  *info = std::move(u);
  return Decoded::kUser;
}

IndexEntry DecodeIndexEntry(std::string_view entry) {
  IndexEntry e;
  e.name = Stored(entry, 0, kIndexNameRoom);
  e.number = static_cast<uint16_t>(static_cast<uint8_t>(entry[kIndexNumberAt]) |
                                   (static_cast<uint8_t>(entry[kIndexNumberAt + 1]) << 8));
  return e;
}

std::string ProperName(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(out[i]);
    const bool starts = i == 0 || out[i - 1] == ' ' || out[i - 1] == '-' || out[i - 1] == '.';
    out[i] = static_cast<char>(starts ? UpperCp437(c) : LowerCp437(c));
  }
  return out;
}

}  // namespace userbase::wwiv
