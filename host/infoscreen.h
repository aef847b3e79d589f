// The screen of a user's public information.
#pragma once

#include "host/lookup.h"

void ShowUserInfo(UserRecord record);
