// Colour changes: ANSI or AVATAR to the caller, the attribute to the local console.
#pragma once

#include <cstdint>

// Sets attribute attr: the ANSI or AVATAR sequence to the caller and the same local attribute.
void DoorSetColour(uint8_t attr);
