// Looking a user up in Telegard's user files: the index Users.Idx and the records of
// Users.Dat, both in DataDir and only read.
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

// Decoding of the stored forms (little-endian numbers, texts as a length byte and characters;
// a length byte larger than a text's room is cut to the room).
UserIndexEntry DecodeIndexEntry(const uint8_t* bytes);
UserRecord DecodeUserRecord(const uint8_t* bytes);

// Finds the first index entry of name (upper-cased with the country table) and reads the
// user's record. False when no entry matches or the first match has no record.
bool FindUser(ShortString<36> name, UserRecord* record);
// Announces the name, looks it up and writes the user's information or the not-found line.
void LookUpUser(ShortString<36> name);
