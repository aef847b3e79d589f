// Output to the local console and the caller's line.
#pragma once

#include <cstdint>
#include <string_view>

void DoorSync();
void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text, int16_t count);
void RemoteWriteLn(std::string_view text, int16_t count);
