// Looking a user up in Telegard's user files: the index Users.Idx and the records of
// Users.Dat, both in DataDir and only read.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "util/short_string.h"

// Decoding of the stored forms (little-endian numbers, texts as a length byte and characters;
// a length byte larger than a text's room is cut to the room).
UserIndexEntry DecodeIndexEntry(const uint8_t* bytes);
UserRecord DecodeUserRecord(const uint8_t* bytes);

// Finds the first index entry of name (upper-cased with the country table) and reads the
// user's record. False when no entry matches or the first match has no record.
bool FindUser(ShortString<36> name, UserRecord* record);
// Announces the name, looks it up and writes the user's information or the not-found line.
void LookUpUser(ShortString<36> name);
