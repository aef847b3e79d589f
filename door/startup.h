// Bringing the door up: defaults and environment probe, opening the door for a call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Defaults, environment and share probe, credits on right Shift, status colours and hooks.
void DoorDefaults();
// Opens the door for a call: the line on a remote call, the caller, the clock, the status line.
void DoorInit(int32_t port, int32_t baud, std::string_view caller_name,
              std::string_view caller_handle, int32_t seconds, uint8_t emulation, uint8_t row);
// DoorInit with what DoorState already holds (from the drop file), status line on row.
void DoorStart(uint8_t row);
// Why the line of a remote call could not be reached, in the system's words ("Connection
// refused"); empty when it was, on a local call, or when a hang-up stopped the attempt.
const std::string& DoorLineFailure();
// The caller's character set as the door found it when it opened: "cp437" or "utf8".
const char* CallerCharsetName();
