// Bringing the door up: defaults and environment probe, opening the door for a call.
#pragma once

#include <cstdint>
#include <string_view>

void DoorDefaults();
void DoorInit(int32_t port, int32_t baud, std::string_view caller_name,
              std::string_view caller_handle, int32_t seconds, uint8_t emulation, uint8_t row);
void DoorStart(uint8_t row);
// The caller's character set as the door found it when it opened: "cp437" or "utf8".
const char* CallerCharsetName();
