// Mystic 1.10's users.dat: one 1536-byte packed record per user, Pascal strings (a length byte
// and its characters, code page 437), little-endian numbers. The layout is named here once;
// the decoder is pure (bytes in, fields or an error text out). Record n (from 1) starts at
// (n - 1) * 1536.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "userbase/user_info.h"

namespace userbase::mystic {

inline constexpr size_t kRecordSize = 1536;
// A string's room counts its length byte: String[30] has a room of 31.
inline constexpr size_t kFlagsAt = 4;  // int32
inline constexpr size_t kHandleAt = 8;
inline constexpr size_t kHandleRoom = 31;
inline constexpr size_t kRealNameAt = 39;
inline constexpr size_t kRealNameRoom = 31;
inline constexpr size_t kPasswordAt = 70;
inline constexpr size_t kPasswordRoom = 16;
inline constexpr size_t kAddressAt = 86;
inline constexpr size_t kAddressRoom = 31;
inline constexpr size_t kCityAt = 117;
inline constexpr size_t kCityRoom = 26;
inline constexpr size_t kZipCodeAt = 143;
inline constexpr size_t kZipCodeRoom = 10;
inline constexpr size_t kHomePhoneAt = 153;
inline constexpr size_t kDataPhoneAt = 169;
inline constexpr size_t kPhoneRoom = 16;
inline constexpr size_t kBirthdayAt = 185;  // int32, a Julian day number
inline constexpr size_t kGenderAt = 189;    // one character
inline constexpr size_t kEmailAt = 190;
inline constexpr size_t kEmailRoom = 61;
inline constexpr size_t kOptionDataAt = 251;  // 10 strings of 60
inline constexpr size_t kOptionDataRoom = 61;
inline constexpr size_t kOptionDataCount = 10;
inline constexpr size_t kUserInfoAt = 861;
inline constexpr size_t kUserInfoRoom = 31;
inline constexpr size_t kThemeAt = 892;
inline constexpr size_t kThemeRoom = 21;
inline constexpr size_t kExpiresAt = 923;
inline constexpr size_t kExpiresRoom = 9;
inline constexpr size_t kPeerIpAt = 972;
inline constexpr size_t kPeerIpRoom = 21;
inline constexpr size_t kPeerHostAt = 993;
inline constexpr size_t kPeerHostRoom = 51;
inline constexpr size_t kFirstOnAt = 1044;  // uint32, DOS packed date and time, local
inline constexpr size_t kLastOnAt = 1048;   // uint32, DOS packed date and time, local
inline constexpr size_t kCallsAt = 1052;    // int32

inline constexpr uint32_t kFlagDeleted = 0x04;

static_assert(kHandleAt + kHandleRoom == kRealNameAt &&
              kRealNameAt + kRealNameRoom == kPasswordAt &&
              kPasswordAt + kPasswordRoom == kAddressAt && kAddressAt + kAddressRoom == kCityAt &&
              kCityAt + kCityRoom == kZipCodeAt && kZipCodeAt + kZipCodeRoom == kHomePhoneAt &&
              kHomePhoneAt + kPhoneRoom == kDataPhoneAt &&
              kDataPhoneAt + kPhoneRoom == kBirthdayAt && kBirthdayAt + 4 == kGenderAt &&
              kGenderAt + 1 == kEmailAt && kEmailAt + kEmailRoom == kOptionDataAt &&
              kOptionDataAt + kOptionDataCount * kOptionDataRoom == kUserInfoAt &&
              kUserInfoAt + kUserInfoRoom == kThemeAt && kPeerIpAt + kPeerIpRoom == kPeerHostAt &&
              kCallsAt + 4 <= kRecordSize);

// mystic.dat, Mystic's configuration in the board's directory: DataPath (String[80]) after
// DataChanged (String[8]), SystemCalls, UserIdxPos and SystemPath.
inline constexpr size_t kConfigDataPathAt = 98;
inline constexpr size_t kConfigDataPathRoom = 81;
// The data directory mystic.dat names; empty when the file is too short for it or its length
// byte does not fit.
std::string ConfigDataPath(std::string_view config);

// A calendar date and time as the record holds it (local time); zero fields when absent.
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool present = false;
};

// The fields of one record that the door uses. Texts in code page 437.
struct Record {
  uint32_t flags = 0;
  std::string handle, real_name, city;
  Stamp birthday;  // date only
  char gender = 0;
  Stamp first_on, last_on;
  int32_t calls = 0;
  bool deleted() const { return (flags & kFlagDeleted) != 0; }
};

// The Handle of a record (a view into it), for the scan of names: false when its length byte
// does not fit.
bool DecodeHandle(const uint8_t* record, size_t size, std::string_view* handle);

// Decodes one whole record (size must be kRecordSize). False, with a text saying what did not
// fit Mystic 1.10's layout, when a string is longer than its room or a date cannot be one.
bool DecodeRecord(const uint8_t* record, size_t size, Record* out, std::string* error);

// One record as the information screen shows its user: kGone for a deleted one, kBad (with
// the reason) for a record outside the layout. Mystic keeps no total time and no language;
// FirstOn and LastOn are times on the board's wall clock.
Decoded DecodeUserRecord(std::string_view record, UserInfo* info, std::string* error);

// A Julian day number as a date (2444377 is 1980-05-17); not present for 0 and for numbers
// outside the years 1 to 9999.
Stamp JulianDate(int32_t day_number);

// A DOS packed date and time (bits 31-25 year - 1980, 24-21 month, 20-16 day, 15-11 hour,
// 10-5 minute, 4-0 seconds / 2); not present for 0. False when a field is out of its range.
bool DosStamp(uint32_t packed, Stamp* out);

// What the file must be to be read as 1.10's users.dat: its size a whole number of records.
// An empty text when it fits, else what was expected.
std::string CheckFileSize(uint64_t size);

}  // namespace userbase::mystic
