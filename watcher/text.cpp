#include "watcher/text.h"

#include <pwd.h>

#include <cstdint>
#include <string>

#include "codec/cp437.h"

namespace watcher {

std::string Printable(std::string_view text) {
  std::string out;
  // Bytes from 0x80 up become '?' whether char is signed or not: negative values fail the first
  // test, large ones the second.
  for (char c : text) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return out;
}

std::string Utf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) out += plat::Cp437ToUtf8(static_cast<uint8_t>(c));
  return out;
}

std::string UserName(uid_t uid) {
  passwd* pw = getpwuid(uid);
  if (pw != nullptr && pw->pw_name != nullptr) return Printable(pw->pw_name);
  return "uid " + std::to_string(uid);
}

}  // namespace watcher
