// A name looked up in the board's own user base (not Telegard's), through the platform's
// user-base slots.
#pragma once

#include <string>

#include "userbase/user_info.h"

// Finds the active user of that name. While the board holds the record locked the lookup is
// tried again; held past the bound (about 10 s, as a locked Telegard file), or any other
// failure, ends the program with the runtime's error after a diagnostic naming the file (and
// the record).
bool FindBoardUser(const std::string& name, userbase::UserInfo* info);
