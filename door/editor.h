// The line editor.
#pragma once

#include <cstdint>
#include <string>

// Edits a line of at most max_len characters (80 at most), keys raised when upper; ends on Enter.
std::string DoorReadLine(int16_t max_len, bool upper);
// Moves count columns left on both sides, blanking what it passes.
void DoorBackspace(int16_t count);
