/*
 * Converts and shapes text by fixed rules, with paths cut to 79 characters and number texts and
 * padded fields to 255. Number parsing rests on ParseNumber, which TextToLong wraps, and number
 * output on LongToText, which ZeroPadded extends. File searches go to the platform layer, and
 * letter case to LowCaseText and UpCaseChar.
 */
#include "util/strings.h"

#include "pcenv/pcenv.h"
#include "platform/dosfile.h"
#include "util/short_string.h"

namespace {

constexpr size_t kPathMax = 79;
constexpr uint8_t kFindFiles = 0x27;  // read-only, hidden, system, archive

int DigitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
  if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
  return d;
}

}  // namespace

namespace hosttext {

bool FileExists(std::string_view name, int* error) {
  return plat::FindFirst(std::string(name.substr(0, kPathMax)), kFindFiles, error);
}

std::string AddBackslash(std::string_view path) {
  std::string s(path.substr(0, kPathMax));
  if (s.empty() || s.back() != '\\') s += '\\';
  // The second cut matters at 79 characters: the backslash just added would be the 80th and is
  // dropped again.
  return s.substr(0, kPathMax);
}

std::string LongToText(int32_t n) {
  return std::to_string(n);
}

bool ParseNumber(std::string_view text, int32_t* value) {
  *value = 0;
  std::string s = Str255(text);
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == s.size()) return false;
  // Decimal values must fit the signed range; hexadecimal ones are a 32-bit pattern.
  uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    int d = DigitValue(s[i], base);
    if (d < 0) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checking after each digit keeps v within 32 bits, so the next multiplication by 10 or 16
    // cannot overflow 64 bits however long the text is.
    if (v > limit) return false;
  }
  uint32_t bits = static_cast<uint32_t>(v);
  // Negating the unsigned pattern wraps instead of overflowing: -2147483648 has the magnitude
  // 0x80000000, which maps to itself, and -$FFFFFFFF gives 1.
  if (negative) bits = 0u - bits;
  *value = static_cast<int32_t>(bits);
  return true;
}

int32_t TextToLong(std::string_view text) {
  int32_t value = 0;
  ParseNumber(text, &value);
  return value;
}

std::string ZeroPadded(int32_t n, uint8_t width) {
  std::string s = LongToText(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string PadRight(std::string_view text, uint8_t width) {
  std::string s = Str255(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  s.resize(width);
  return s;
}

std::string ProperName(std::string_view text) {
  std::string s = LowCaseText(text);
  auto up = [&s](size_t i) { s[i] = static_cast<char>(UpCaseChar(static_cast<uint8_t>(s[i]))); };
  if (!s.empty()) up(0);
  // Written as i + 1 so that an empty text, whose size() - 1 would wrap, ends the loop at once.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == ' ') up(i + 1);
  }
  return s;
}

}  // namespace hosttext
