// The host program's module variables: set by start-up, the question loop and the lookup, read
// by the lookup and the information screen.
#pragma once

#include <cstdint>
#include <string>

#include "host/records.h"
#include "platform/platform.h"
#include "util/short_string.h"

// Telegard's home directory, ending in a backslash, or empty for the current directory.
extern ShortString<79> TelegardDir;
// The data directory exactly as Config.Tg stores it; the user files' names go straight behind.
extern ShortString<79> DataDir;
// Where else the user index was looked for, as a diagnostic says it ("PATH: reason"): below the
// Telegard directory, for a relative data path found in neither place; else empty.
extern std::string DataDirElsewhere;
// The security level a caller needs to see real names.
extern uint8_t RealNameSecurity;
// Set by an empty answer; ends the question loop.
extern bool Finished;
// The name the caller typed last.
extern ShortString<36> LookupName;
// The record of the user found by the last lookup.
extern UserRecord FoundUser;
// The board's own user base when it is not Telegard's (UsingBoardBase), as start-up found it.
extern bool UsingBoardBase;
extern plat::UserBase BoardBase;
