// Colour changes: ANSI or AVATAR to the caller, the attribute to the local console.
#pragma once

#include <cstdint>

void DoorSetColour(uint8_t attr);
