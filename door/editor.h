// The line editor.
#pragma once

#include <cstdint>
#include <string>

std::string DoorReadLine(int16_t max_len, bool upper);
void DoorBackspace(int16_t count);
