// Reading the board's DORINFO1.DEF drop file into DoorState.
#pragma once

#include <string_view>

// Reads the drop file in dir (ending in a backslash, or empty) into DoorState; error 9 when
// it cannot be opened.
void ReadDorInfo(std::string_view dir);
