// The screen of a user's public information.
#pragma once

#include "host/records.h"

void ShowUserInfo(UserRecord record);
