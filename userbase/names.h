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

// A typed name, for scans of fixed-size index entries: whether an entry's name of room bytes,
// ending at a byte of ends (or filling the room), is that name, letter case aside. Most
// entries are turned down by two byte tests, without a call.
class SlotName {
 public:
  SlotName(std::string_view typed, size_t room, std::string_view ends)
      : upper_(UpperName(typed)), room_(room), ends_(ends) {
    if (!upper_.empty()) {
      first_ = static_cast<uint8_t>(upper_[0]);
      first_small_ = LowerCp437(first_);
    }
  }

  bool In(const char* slot) const {
    const size_t n = upper_.size();
    if (n == 0 || n > room_) return false;
    const uint8_t c = static_cast<uint8_t>(slot[0]);
    if (c != first_ && c != first_small_) return false;
    if (n < room_ && ends_.find(slot[n]) == std::string_view::npos) return false;
    for (size_t i = 1; i < n; ++i) {
      if (UpperCp437(static_cast<uint8_t>(slot[i])) != static_cast<uint8_t>(upper_[i]))
        return false;
    }
    return true;
  }

 private:
  std::string upper_;
  size_t room_;
  std::string_view ends_;
  uint8_t first_ = 0, first_small_ = 0;
};

}  // namespace userbase
