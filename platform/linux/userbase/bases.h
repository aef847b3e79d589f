// The lookups of each board's base, behind userbase_access.h.
#pragma once

#include <string>

#include "platform/platform.h"

namespace plat::userbases {

// The record size of the base's main file (user.tab, user.dat or user.lst).
size_t RecordSizeOf(const UserBase& base);

UserLookup FindSynchronet(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                          UserBaseError* error);
UserLookup FindWwiv(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                    UserBaseError* error);
UserLookup FindMystic(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                      UserBaseError* error);
UserLookup FindEnigma(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                      UserBaseError* error);
// Mystic: a users.dat whose size is no whole number of 1536-byte records is refused.
bool CheckMysticSize(const std::string& path, uint64_t size, UserBaseError* error);
// ENiGMA½: the base opened read-only and its users counted.
bool OpenEnigma(const UserBase& base, uint32_t* users, UserBaseError* error);

// The errors of a record: cut short (the runtime's read past the end) and one that does not
// decode (invalid numeric format), each naming the file and the record.
inline constexpr int kErrCut = 100;
inline constexpr int kErrBadRecord = 106;
UserBaseError CutRecord(const std::string& path, uint64_t record, uint64_t file_size);
UserBaseError BadRecord(const std::string& path, uint64_t record, const std::string& why);

// Records read at once by a scan of a file.
inline constexpr size_t kScanBytes = 64 * 1024;

}  // namespace plat::userbases
