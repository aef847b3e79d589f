#include "userbase/names.h"

namespace userbase {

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

SlotName::SlotName(std::string_view typed, size_t room, std::string_view ends)
    : upper_(UpperName(typed)), room_(room), ends_(ends) {
  uint8_t fold[8] = {}, mask[8] = {}, want[8] = {};
  for (size_t i = 0; i < 8 && i < upper_.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(upper_[i]);
    if (c >= 0x80) continue;  // compared in the full test only
    const bool letter = c >= 'A' && c <= 'Z';
    fold[i] = letter ? 0x20 : 0x00;
    mask[i] = 0xFF;
    want[i] = static_cast<uint8_t>(c | fold[i]);
  }
  if (upper_.empty() || upper_.size() > room_) {
    // No entry holds it: a test that nothing passes.
    mask[0] = 0xFF;
    fold[0] = 0xFF;
    want[0] = 0x00;
  }
  std::memcpy(&fold_, fold, sizeof fold_);
  std::memcpy(&mask_, mask, sizeof mask_);
  std::memcpy(&want_, want, sizeof want_);
}

bool SlotName::Whole(const char* slot) const {
  const size_t n = upper_.size();
  if (n == 0 || n > room_) return false;
  if (n < room_ && ends_.find(slot[n]) == std::string_view::npos) return false;
  for (size_t i = 0; i < n; ++i) {
    if (UpperCp437(static_cast<uint8_t>(slot[i])) != static_cast<uint8_t>(upper_[i])) return false;
  }
  return true;
}

}  // namespace userbase
