// The key pump: the sysop's keyboard (standard input when it is a terminal) read without
// waiting, decoded into the PC's keys (keyboard.h) and held as type-ahead; a wait source.
#pragma once

#include <cstdint>

namespace plat::linux_platform {

// Reads keys from fd from now on (-1: no keyboard).
void KeysStart(int fd);

// The table's keyboard services.
bool KeyPressedOp();
uint8_t ReadKeyOp();
bool BreakPendingOp();
void ClearKeyboardOp();
bool HangupPendingOp();

}  // namespace plat::linux_platform
