// Telegard's user-file records as far as the door uses them: one entry of Users.Idx and one
// record of Users.Dat. Types only; decoding and the search are in lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "util/short_string.h"

inline constexpr size_t kIndexEntrySize = 39;
inline constexpr size_t kUserRecordSize = 694;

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
