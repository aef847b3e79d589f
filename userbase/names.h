// Names as the boards compare and show them, in code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace userbase {

// The capital of a code page 437 letter (ASCII and the accented letters whose capital the
// code page holds: 87h ç to 80h Ç); any other byte is itself.
uint8_t UpperCp437(uint8_t c);
uint8_t LowerCp437(uint8_t c);
// Whether two names are the same, letter case aside, over their whole length.
bool SameName(std::string_view a, std::string_view b);
// The name in capitals.
std::string UpperName(std::string_view name);

// The text up to the first byte of stop (or all of it), within the room given.
std::string_view TextUpTo(std::string_view field, std::string_view stop);

}  // namespace userbase
