#include "userbase/board_config.h"

#include <ini.h>

#include <cstring>
#include <nlohmann/json.hpp>

namespace userbase {

namespace {

// libinih reads a line that starts with blanks as the continuation of the key before it;
// the board's keys are indented only for the eye, so the indentation goes first.
std::string WithoutIndentation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == ' ' || c == '\t')) continue;
    line_start = c == '\n';
    if (c != '\0') out += c;
  }
  return out;
}

int TakeTopLevelName(void* user, const char* section, const char* name, const char* value) {
  auto* found = static_cast<std::string*>(user);
  if (found->empty() && section[0] == '\0' && std::strcmp(name, "name") == 0) *found = value;
  return 1;
}

// The settings object of config.json: under "config" where WWIV keeps them, else the top.
const nlohmann::json* Settings(const nlohmann::json& doc) {
  if (!doc.is_object()) return nullptr;
  const auto config = doc.find("config");
  if (config != doc.end() && config->is_object()) return &*config;
  return &doc;
}

std::string StringField(std::string_view config_json, const char* key) {
  const nlohmann::json doc = nlohmann::json::parse(config_json, nullptr, false);
  if (doc.is_discarded()) return std::string();
  const nlohmann::json* settings = Settings(doc);
  if (settings == nullptr) return std::string();
  const auto it = settings->find(key);
  if (it == settings->end() || !it->is_string()) return std::string();
  return it->get<std::string>();
}

// UTF-8 text as code page 437 as far as it is ASCII; any other character as '?'.
std::string AsciiOrQuery(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      out += '?';
    }
  }
  return out;
}

}  // namespace

std::string SynchronetBoardName(std::string_view main_ini) {
  std::string found;
  const std::string text = WithoutIndentation(main_ini);
  ini_parse_string(text.c_str(), TakeTopLevelName, &found);
  return found;
}

std::string WwivBoardName(std::string_view config_json) {
  return AsciiOrQuery(StringField(config_json, "systemname"));
}

std::string WwivDataDir(std::string_view config_json) {
  return StringField(config_json, "datadir");
}

}  // namespace userbase
