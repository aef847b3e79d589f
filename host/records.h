// Telegard's user-file records as far as the door uses them: one entry of Users.Idx and one
// record of Users.Dat. Types only; decoding and the search are in lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "util/short_string.h"

// The layout of both files, named here once: the door's decoding, the unit tests' and fuzz
// seeds' files and tools/make_board.py all take it from these lines (tools/records.py reads
// them, so each stays an "inline constexpr size_t kName = number;" line). Offsets count bytes
// from the start of an entry or record. A text is a length byte and its characters; its room
// counts the length byte and runs up to the next field. Numbers are little-endian.
inline constexpr size_t kIndexEntrySize = 39;
inline constexpr size_t kIndexNameAt = 0;
inline constexpr size_t kIndexNameRoom = 37;
inline constexpr size_t kIndexRecordAt = 37;  // int16, the record number

inline constexpr size_t kUserRecordSize = 694;
inline constexpr size_t kUserNameAt = 0;
inline constexpr size_t kUserNameRoom = 37;
inline constexpr size_t kRealNameAt = 37;
inline constexpr size_t kRealNameRoom = 68;
inline constexpr size_t kLocationAt = 105;
inline constexpr size_t kLocationRoom = 105;
inline constexpr size_t kLastCallAt = 210;  // int32
inline constexpr size_t kFirstCallAt = 214;
inline constexpr size_t kFirstCallRoom = 18;
inline constexpr size_t kBirthdateAt = 232;
inline constexpr size_t kBirthdateRoom = 9;
inline constexpr size_t kGenderAt = 241;      // one byte
inline constexpr size_t kTotalTimeAt = 650;   // int32
inline constexpr size_t kTotalCallsAt = 656;  // uint16
inline constexpr size_t kLanguageAt = 684;
inline constexpr size_t kLanguageRoom = 10;

static_assert(kIndexNameAt + kIndexNameRoom == kIndexRecordAt &&
              kIndexRecordAt + 2 == kIndexEntrySize);
static_assert(kUserNameAt + kUserNameRoom == kRealNameAt &&
              kRealNameAt + kRealNameRoom == kLocationAt &&
              kLocationAt + kLocationRoom == kLastCallAt && kLastCallAt + 4 == kFirstCallAt &&
              kFirstCallAt + kFirstCallRoom == kBirthdateAt &&
              kBirthdateAt + kBirthdateRoom == kGenderAt && kTotalTimeAt + 4 <= kTotalCallsAt &&
              kLanguageAt + kLanguageRoom == kUserRecordSize);

// One entry of Users.Idx.
struct UserIndexEntry {
  ShortString<36> Name;       // upper case
  int16_t RecordNumber = -1;  // record in Users.Dat from 0; -1 for none
};

// One record of Users.Dat: the fields the door shows, and the whole record as read.
struct UserRecord {
  ShortString<36> Name;
  ShortString<67> RealName;
  ShortString<104> Location;
  int32_t LastCall = 0;  // seconds since 1970-01-01 00:00:00
  ShortString<17> FirstCall;
  ShortString<8> Birthdate;
  uint8_t Gender = 0;
  int32_t TotalTime = 0;
  uint16_t TotalCalls = 0;
  ShortString<9> Language;
  std::array<uint8_t, kUserRecordSize> Raw{};
};
