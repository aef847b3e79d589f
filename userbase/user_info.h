// What a board's user base tells the door about one user: the fields of the information
// screen as the board keeps them. This folder holds no system call and does no I/O: each
// board's format is a pure decoder over bytes that the platform has read.
//
// Texts are in the door's character set, code page 437. A field the board does not keep, or
// keeps empty, is absent (std::nullopt or Gender::kAbsent): nothing is invented for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace userbase {

// The kinds of user base, named as QSCAN_USERS=KIND:PATH names them.
enum class Kind : uint8_t { kTelegard, kSynchronet, kWwiv, kEnigma, kMystic };
// "telegard", "synchronet", "wwiv", "enigma", "mystic".
const char* KindName(Kind kind);
// The kind a name stands for (exactly as KindName writes it); false for any other text.
bool KindFromName(std::string_view name, Kind* kind);

enum class Gender : uint8_t { kAbsent, kMale, kFemale, kNeither };

// A calendar date with no time of day and no zone (a birth date). year is the full year.
struct Date {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

// A point in time: seconds since 1970-01-01 00:00:00, counted in UTC (utc) or on the board's
// local wall clock (!utc, as boards that keep DOS times or bare dates store it). The platform
// turns UTC times into local ones before the host sees them.
struct Moment {
  int64_t seconds = 0;
  bool utc = true;
};

struct UserInfo {
  std::string name;  // as the board shows it; never empty for a user that was found
  std::optional<std::string> real_name;
  std::optional<std::string> location;
  std::optional<std::string> language;
  std::optional<Date> birth_date;
  Gender gender = Gender::kAbsent;
  std::optional<Moment> last_call;
  std::optional<Moment> first_call;  // shown as its date
  std::optional<int64_t> total_minutes;
  std::optional<int64_t> total_calls;
};

// What a decoder made of one record.
enum class Decoded : uint8_t {
  kUser,  // an active user: the fields are filled
  kGone,  // a deleted or inactive user, or an empty slot: never found, never shown
  kBad,   // the record does not decode: the error text says which field and why
};

}  // namespace userbase
