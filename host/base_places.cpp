#include "host/base_places.h"

#include "userbase/cp437_text.h"

bool ParseUsersSetting(std::string_view value, userbase::Kind* kind, std::string* path) {
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos || colon + 1 == value.size()) return false;
  if (!userbase::KindFromName(value.substr(0, colon), kind)) return false;
  *path = std::string(value.substr(colon + 1));
  return true;
}

std::string Utf8ToCp437(std::string_view text) {
  return userbase::Utf8ToCp437Text(text);
}

std::string BaseName(userbase::Kind kind, std::string_view path) {
  return std::string(userbase::KindName(kind)) + ":" + std::string(path);
}
