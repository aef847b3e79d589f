#include "userbase/cp437_text.h"

#include <cstdint>

#include "codec/cp437.h"

namespace userbase {

namespace {

// The length of the well-formed UTF-8 character at the start of s and its code point; 0 when
// s starts with no such character.
size_t Utf8Char(std::string_view s, char32_t* cp) {
  const auto lead = static_cast<uint8_t>(s[0]);
  size_t len = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, min = 0x80, *cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, min = 0x800, *cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, min = 0x10000, *cp = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    *cp = *cp << 6 | (b & 0x3F);
  }
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string Cp437ToUtf8Text(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out += plat::Cp437ToUtf8(b);
    }
  }
  return out;
}

std::string Utf8ToCp437Text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = Utf8Char(utf8.substr(i), &cp);
    if (len == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    const uint8_t ch = plat::Cp437FromUnicode(cp);
    out.push_back(ch != 0 ? static_cast<char>(ch) : '?');
    i += len;
  }
  return out;
}

}  // namespace userbase
