// The settings that name the user base and the board outright, read as pure functions.
#pragma once

#include <string>
#include <string_view>

#include "userbase/user_info.h"

// QSCAN_USERS=KIND:PATH: the kind and the path (the base's main file or its directory). False
// for a value with no colon, an unknown kind or an empty path.
bool ParseUsersSetting(std::string_view value, userbase::Kind* kind, std::string* path);

// UTF-8 text (a setting typed in the sysop's terminal) in code page 437: a character the code
// page lacks, and a byte that is not UTF-8, as '?'.
std::string Utf8ToCp437(std::string_view text);

// "KIND:PATH", as the report and the call log name a base.
std::string BaseName(userbase::Kind kind, std::string_view path);
