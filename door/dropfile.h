// Reading the board's DORINFO1.DEF drop file into DoorState.
#pragma once

#include <string_view>

void ReadDorInfo(std::string_view dir);
