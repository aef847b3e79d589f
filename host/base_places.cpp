#include "host/base_places.h"

#include <cstdint>

#include "codec/cp437.h"

bool ParseUsersSetting(std::string_view value, userbase::Kind* kind, std::string* path) {
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos || colon + 1 == value.size()) return false;
  if (!userbase::KindFromName(value.substr(0, colon), kind)) return false;
  *path = std::string(value.substr(colon + 1));
  return true;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    bool whole = len > 1 && i + len <= text.size();
    for (size_t k = 1; whole && k < len; ++k) {
      whole = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
    }
    const uint8_t b = whole ? plat::Cp437FromUnicode(plat::Utf8Decoded(text.substr(i, len))) : 0;
    out += b != 0 ? static_cast<char>(b) : '?';
    i += whole ? len : 1;
  }
  return out;
}

std::string BaseName(userbase::Kind kind, std::string_view path) {
  return std::string(userbase::KindName(kind)) + ":" + std::string(path);
}
