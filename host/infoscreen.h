// The screen of a user's public information.
#pragma once

#include <string>

#include "host/records.h"
#include "userbase/user_info.h"

// The screen's values as they are shown (code page 437), whatever base they came from.
struct InfoTexts {
  std::string Name, RealName, Location, Language, Birthdate, Gender, LastCall, FirstCall, TotalTime,
      TotalCalls;
};

// Telegard's record, by Telegard's rules.
InfoTexts TelegardTexts(const UserRecord& record);
// A user of another board's base: a field the board does not keep is empty; dates as the
// Telegard screen writes them (MM/DD/YY, the last call's date and time), times local.
InfoTexts BoardTexts(const userbase::UserInfo& info);

void ShowInfoScreen(const InfoTexts& texts);
void ShowUserInfo(UserRecord record);
