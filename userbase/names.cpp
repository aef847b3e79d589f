#include "userbase/names.h"

#include <array>

namespace userbase {

namespace {

// The small and capital letters of the upper half of code page 437 that form pairs.
constexpr std::array<std::array<uint8_t, 2>, 8> kPairs = {{{0x87, 0x80},
                                                           {0x81, 0x9A},
                                                           {0x82, 0x90},
                                                           {0x84, 0x8E},
                                                           {0x86, 0x8F},
                                                           {0x91, 0x92},
                                                           {0x94, 0x99},
                                                           {0xA4, 0xA5}}};

}  // namespace

uint8_t UpperCp437(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  for (const auto& pair : kPairs) {
    if (c == pair[0]) return pair[1];
  }
  return c;
}

uint8_t LowerCp437(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 'a');
  for (const auto& pair : kPairs) {
    if (c == pair[1]) return pair[0];
  }
  return c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCp437(static_cast<uint8_t>(a[i])) != UpperCp437(static_cast<uint8_t>(b[i])))
      return false;
  }
  return true;
}

std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(UpperCp437(static_cast<uint8_t>(c)));
  return out;
}

std::string_view TextUpTo(std::string_view field, std::string_view stop) {
  return field.substr(0, field.find_first_of(stop));
}

}  // namespace userbase
