// The key pump: the sysop's keyboard (standard input when it is a terminal) read without
// waiting, decoded into the PC's keys (keyboard.h) and held as type-ahead; a wait source.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat::linux_platform {

// Reads keys from fd from now on (-1: no keyboard).
void KeysStart(int fd);
// Keys typed elsewhere (at a watcher) join the type-ahead; brk: a Ctrl-Break among them.
void KeysTypedElsewhere(std::string_view keys, bool brk);

// The table's keyboard services.
bool KeyPressedOp();
uint8_t ReadKeyOp();
bool BreakPendingOp();
void ClearKeyboardOp();

}  // namespace plat::linux_platform
