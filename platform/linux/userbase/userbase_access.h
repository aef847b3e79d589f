// The user bases of the boards other than Telegard, on the host's file system: the slots of
// the table's user-base group (platform.h), for the real process and for the scripted PC of
// the unit tests, which reads real fixture files the same way. Only reads: no file is written
// or created, and every lock is taken without waiting and let go at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace plat::userbases {

bool Locate(const std::string& place, std::optional<userbase::Kind> kind, UserBase* base,
            std::string* looked_for);
bool Open(const UserBase& base, uint32_t* users, UserBaseError* error);
UserLookup Find(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                UserBaseError* error);
std::string BoardName(const UserBase& base);

}  // namespace plat::userbases
