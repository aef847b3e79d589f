// WWIV 5's user base: user.lst in the board's data directory (user n at n times the record
// size; record 0 is no user) and the sorted name index names.lst. Little-endian, packed. The
// layouts are named here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "userbase/user_info.h"

namespace userbase::wwiv {

inline constexpr size_t kUserRecordSize = 1024;
inline constexpr size_t kNameAt = 0;  // NUL-ended, upper case
inline constexpr size_t kNameRoom = 31;
inline constexpr size_t kRealNameAt = 31;
inline constexpr size_t kRealNameRoom = 21;
inline constexpr size_t kCityAt = 116;
inline constexpr size_t kCityRoom = 31;
inline constexpr size_t kStateAt = 147;
inline constexpr size_t kStateRoom = 3;
inline constexpr size_t kLastOnAt = 174;  // "MM/DD/YY"
inline constexpr size_t kLastOnRoom = 9;
inline constexpr size_t kFirstOnAt = 183;  // "MM/DD/YY"
inline constexpr size_t kFirstOnRoom = 9;
inline constexpr size_t kSexAt = 496;    // 'M', 'F' or 'N'
inline constexpr size_t kInactAt = 576;  // bits: kInactDeleted, kInactInactive
inline constexpr size_t kSlAt = 584;
inline constexpr size_t kBirthMonthAt = 630;
inline constexpr size_t kBirthDayAt = 631;
inline constexpr size_t kBirthYearAt = 632;  // year - 1900
inline constexpr size_t kLogonsAt = 720;     // uint16
inline constexpr size_t kDatenAt = 796;      // uint32, seconds since 1970 of the last call
inline constexpr size_t kTimeOnAt = 876;     // float, seconds online in all

inline constexpr uint8_t kInactDeleted = 0x01;
inline constexpr uint8_t kInactInactive = 0x02;

// names.lst: a name of kNameRoom bytes (NUL-ended, upper case), then the user's number.
inline constexpr size_t kIndexEntrySize = 33;
inline constexpr size_t kIndexNameRoom = 31;
inline constexpr size_t kIndexNumberAt = 31;  // uint16

// One record of user.lst (kUserRecordSize bytes). The name is shown in proper case.
Decoded DecodeUserRecord(std::string_view record, UserInfo* info, std::string* error);
// The name of a record as stored (upper case), without decoding the rest.
std::string_view RecordName(std::string_view record);

// One entry of names.lst (kIndexEntrySize bytes).
struct IndexEntry {
  std::string_view name;
  uint16_t number = 0;
};
IndexEntry DecodeIndexEntry(std::string_view entry);

// A stored name as WWIV shows it: a capital at the start and after a space, '-' or '.', the
// other letters small.
std::string ProperName(std::string_view name);

}  // namespace userbase::wwiv
