// Records of Mystic 1.10's users.dat as the board writes them, for the tests of the decoder
// and of the access on Linux.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "userbase/mystic.h"

namespace mystic_fixture {

inline void Put32(std::vector<uint8_t>* r, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*r)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutString(std::vector<uint8_t>* r, size_t at, const std::string& s) {
  (*r)[at] = static_cast<uint8_t>(s.size());
  std::memcpy(r->data() + at + 1, s.data(), s.size());
}
inline uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<uint32_t>((y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2);
}

// A record as Mystic writes one (the sample board's first user).
inline std::vector<uint8_t> Sample(const std::string& handle = "Jane Doe") {
  std::vector<uint8_t> r(userbase::mystic::kRecordSize, 0);
  Put32(&r, 0, 7);  // PermIdx
  PutString(&r, userbase::mystic::kHandleAt, handle);
  PutString(&r, userbase::mystic::kRealNameAt, "Jane Q. Doe");
  PutString(&r, userbase::mystic::kPasswordAt, "SECRET");
  PutString(&r, userbase::mystic::kCityAt, "Z\x81rich, CH");  // Zürich in code page 437
  Put32(&r, userbase::mystic::kBirthdayAt, 2444377);
  r[userbase::mystic::kGenderAt] = 'F';
  PutString(&r, userbase::mystic::kThemeAt, "default");
  Put32(&r, userbase::mystic::kFirstOnAt, Dos(1999, 12, 31, 23, 59, 58));
  Put32(&r, userbase::mystic::kLastOnAt, Dos(2026, 5, 1, 21, 3, 10));
  Put32(&r, userbase::mystic::kCallsAt, 1234);
  return r;
}

}  // namespace mystic_fixture
