// Synchronet's user base: user/user.tab (3.20 and later), user/user.dat (3.19 and older) and
// the alias index user/name.dat that both keep. Record n (the user number, from 1) of each
// file starts at (n - 1) times its record size. The layouts are named here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "userbase/user_info.h"

namespace userbase::synchronet {

// user.tab: one line of 999 characters and LF per user; the fields in a fixed order, each
// followed by TAB, the rest of the line TABs. Field numbers count from 0.
inline constexpr size_t kTabRecordSize = 1000;
inline constexpr size_t kTabFieldCount = 68;
inline constexpr size_t kTabAlias = 1;
inline constexpr size_t kTabName = 2;
inline constexpr size_t kTabLocation = 9;
inline constexpr size_t kTabBirth = 12;
inline constexpr size_t kTabGender = 13;
inline constexpr size_t kTabMisc = 16;
inline constexpr size_t kTabLastOn = 30;
inline constexpr size_t kTabFirstOn = 31;
inline constexpr size_t kTabLogons = 32;
inline constexpr size_t kTabTimeOn = 34;
inline constexpr size_t kTabLevel = 49;
inline constexpr size_t kTabLang = 63;

// user.dat: fixed fields padded with ETX (a field also ends at CR or LF).
inline constexpr size_t kDatRecordSize = 834;
inline constexpr size_t kDatAliasAt = 0;
inline constexpr size_t kDatAliasLen = 25;
inline constexpr size_t kDatNameAt = 25;
inline constexpr size_t kDatNameLen = 25;
inline constexpr size_t kDatLocationAt = 276;
inline constexpr size_t kDatLocationLen = 30;
inline constexpr size_t kDatBirthAt = 338;
inline constexpr size_t kDatBirthLen = 8;
inline constexpr size_t kDatLastOnAt = 354;  // hex seconds since 1970, UTC
inline constexpr size_t kDatLastOnLen = 8;
inline constexpr size_t kDatFirstOnAt = 362;
inline constexpr size_t kDatFirstOnLen = 8;
inline constexpr size_t kDatLogonsAt = 388;
inline constexpr size_t kDatLogonsLen = 5;
inline constexpr size_t kDatTimeOnAt = 398;
inline constexpr size_t kDatTimeOnLen = 5;
inline constexpr size_t kDatLevelAt = 497;
inline constexpr size_t kDatLevelLen = 2;
inline constexpr size_t kDatSexAt = 537;
inline constexpr size_t kDatMiscAt = 538;
inline constexpr size_t kDatMiscLen = 8;

// name.dat: the alias padded with ETX to 25 bytes, then CR LF; all ETX for a deleted user.
inline constexpr size_t kNameRecordSize = 27;
inline constexpr size_t kNameRoom = 25;
inline constexpr char kPad = '\x03';

// The MISC bits of a user who is never found.
inline constexpr uint64_t kMiscDeleted = 0x01;
inline constexpr uint64_t kMiscInactive = 0x40;

// One record of user.tab (kTabRecordSize bytes) or of user.dat (kDatRecordSize bytes). Any
// other length, or a field of the wrong form, is kBad with the reason in *error.
Decoded DecodeTabRecord(std::string_view record, UserInfo* info, std::string* error);
Decoded DecodeDatRecord(std::string_view record, UserInfo* info, std::string* error);

// The alias of one name.dat record (kNameRecordSize bytes); empty for a deleted user's.
std::string_view NameRecordAlias(std::string_view record);

}  // namespace userbase::synchronet
