#include "userbase/mystic.h"

#include "userbase/dates.h"

namespace userbase::mystic {

namespace {

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct StringField {
  const char* name;
  size_t at, room;
};

// Every string of the record whose place is known: each must fit its room, or the file is
// not in this layout (a record of another size or order puts other bytes where the lengths are).
constexpr StringField kStrings[] = {
    {"Handle", kHandleAt, kHandleRoom},
    {"RealName", kRealNameAt, kRealNameRoom},
    {"Password", kPasswordAt, kPasswordRoom},
    {"Address", kAddressAt, kAddressRoom},
    {"City", kCityAt, kCityRoom},
    {"ZipCode", kZipCodeAt, kZipCodeRoom},
    {"HomePhone", kHomePhoneAt, kPhoneRoom},
    {"DataPhone", kDataPhoneAt, kPhoneRoom},
    {"Email", kEmailAt, kEmailRoom},
    {"UserInfo", kUserInfoAt, kUserInfoRoom},
    {"Theme", kThemeAt, kThemeRoom},
    {"Expires", kExpiresAt, kExpiresRoom},
    {"PeerIP", kPeerIpAt, kPeerIpRoom},
    {"PeerHost", kPeerHostAt, kPeerHostRoom},
};

bool Fits(const uint8_t* record, size_t at, size_t room) {
  return record[at] < room;
}

std::string Text(const uint8_t* record, size_t at) {
  return std::string(reinterpret_cast<const char*>(record + at + 1), record[at]);
}

std::string TooLong(const char* name, const uint8_t* record, size_t at, size_t room) {
  return std::string(name) + " holds " + std::to_string(record[at]) + " characters in a room of " +
         std::to_string(room - 1) + ": not Mystic 1.10's layout";
}

}  // namespace

bool DecodeHandle(const uint8_t* record, size_t size, std::string_view* handle) {
  if (size < kHandleAt + kHandleRoom || !Fits(record, kHandleAt, kHandleRoom)) return false;
  *handle =
      std::string_view(reinterpret_cast<const char*>(record + kHandleAt + 1), record[kHandleAt]);
  return true;
}

bool DecodeRecord(const uint8_t* record, size_t size, Record* out, std::string* error) {
  if (size != kRecordSize) {
    *error = "a record of " + std::to_string(size) + " bytes, " + std::to_string(kRecordSize) +
             " expected";
    return false;
  }
  for (const StringField& f : kStrings) {
    if (!Fits(record, f.at, f.room)) {
      *error = TooLong(f.name, record, f.at, f.room);
      return false;
    }
  }
  for (size_t i = 0; i < kOptionDataCount; ++i) {
    const size_t at = kOptionDataAt + i * kOptionDataRoom;
    if (!Fits(record, at, kOptionDataRoom)) {
      *error = TooLong("OptionData", record, at, kOptionDataRoom);
      return false;
    }
  }
  Record r;
  r.flags = U32(record + kFlagsAt);
  r.handle = Text(record, kHandleAt);
  r.real_name = Text(record, kRealNameAt);
  r.city = Text(record, kCityAt);
  r.birthday = JulianDate(static_cast<int32_t>(U32(record + kBirthdayAt)));
  r.gender = static_cast<char>(record[kGenderAt]);
  if (!DosStamp(U32(record + kFirstOnAt), &r.first_on)) {
    *error = "FirstOn is no DOS date and time: not Mystic 1.10's layout";
    return false;
  }
  if (!DosStamp(U32(record + kLastOnAt), &r.last_on)) {
    *error = "LastOn is no DOS date and time: not Mystic 1.10's layout";
    return false;
  }
  r.calls = static_cast<int32_t>(U32(record + kCallsAt));
  *out = std::move(r);
  return true;
}

Stamp JulianDate(int32_t day_number) {
  constexpr int64_t kFirst = 1721426;  // 0001-01-01
  constexpr int64_t kLast = 5373484;   // 9999-12-31
  Stamp s;
  if (day_number < kFirst || day_number > kLast) return s;
  // Fliegel and Van Flandern's conversion of a Julian day number to the Gregorian calendar.
  int64_t l = day_number + 68569;
  const int64_t n = 4 * l / 146097;
  l -= (146097 * n + 3) / 4;
  const int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const int64_t j = 80 * l / 2447;
  s.day = static_cast<int>(l - 2447 * j / 80);
  l = j / 11;
  s.month = static_cast<int>(j + 2 - 12 * l);
  s.year = static_cast<int>(100 * (n - 49) + i + l);
  s.present = true;
  return s;
}

bool DosStamp(uint32_t packed, Stamp* out) {
  *out = Stamp{};
  if (packed == 0) return true;
  Stamp s;
  s.year = static_cast<int>(packed >> 25) + 1980;
  s.month = static_cast<int>(packed >> 21 & 0x0F);
  s.day = static_cast<int>(packed >> 16 & 0x1F);
  s.hour = static_cast<int>(packed >> 11 & 0x1F);
  s.minute = static_cast<int>(packed >> 5 & 0x3F);
  s.second = static_cast<int>(packed & 0x1F) * 2;
  if (s.month < 1 || s.month > 12 || s.day < 1 || s.hour > 23 || s.minute > 59 || s.second > 59)
    return false;
  if (!IsCalendarDate(Date{s.year, s.month, s.day})) return false;
  s.present = true;
  *out = s;
  return true;
}

namespace {

std::optional<std::string> Present(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

Moment Local(const Stamp& s) {
  const int64_t days = DaysFromCivil(s.year, s.month, s.day);
  return Moment{days * 86400 + s.hour * 3600 + s.minute * 60 + s.second, false};
}

}  // namespace

Decoded DecodeUserRecord(std::string_view record, UserInfo* info, std::string* error) {
  Record r;
  if (!DecodeRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(), &r, error))
    return Decoded::kBad;
  if (r.deleted()) return Decoded::kGone;
  UserInfo out;
  out.name = r.handle;
  out.real_name = Present(r.real_name);
  out.location = Present(r.city);
  if (r.birthday.present) out.birth_date = Date{r.birthday.year, r.birthday.month, r.birthday.day};
  out.gender = r.gender == 'M'   ? Gender::kMale
               : r.gender == 'F' ? Gender::kFemale
               : r.gender == 0   ? Gender::kAbsent
                                 : Gender::kNeither;
  if (r.last_on.present) out.last_call = Local(r.last_on);
  if (r.first_on.present) out.first_call = Local(r.first_on);
  out.total_calls = r.calls;
  *info = std::move(out);
  return Decoded::kUser;
}

std::string ConfigDataPath(std::string_view config) {
  if (config.size() < kConfigDataPathAt + kConfigDataPathRoom) return "";
  const auto len = static_cast<uint8_t>(config[kConfigDataPathAt]);
  if (len >= kConfigDataPathRoom) return "";
  return std::string(config.substr(kConfigDataPathAt + 1, len));
}

std::string CheckFileSize(uint64_t size) {
  if (size % kRecordSize == 0) return "";
  return "its size (" + std::to_string(size) + " bytes) is no whole number of " +
         std::to_string(kRecordSize) + "-byte records: not Mystic 1.10's users.dat";
}

}  // namespace userbase::mystic
