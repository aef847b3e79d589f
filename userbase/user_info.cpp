#include "userbase/user_info.h"

#include <array>

namespace userbase {

namespace {

constexpr std::array<const char*, 5> kNames = {"telegard", "synchronet", "wwiv", "enigma",
                                               "mystic"};

}  // namespace

const char* KindName(Kind kind) {
  return kNames[static_cast<size_t>(kind)];
}

bool KindFromName(std::string_view name, Kind* kind) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (name == kNames[i]) {
      *kind = static_cast<Kind>(i);
      return true;
    }
  }
  return false;
}

}  // namespace userbase
