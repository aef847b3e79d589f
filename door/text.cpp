/*
 * Works on text byte by byte under ASCII rules and turns numbers into text and back. Text
 * arguments pass through Str255 into a local copy, so the caller's characters are not altered.
 * Nothing is kept between calls, so these functions can be called in any order.
 */
#include "door/text.h"

#include "util/short_string.h"

namespace {

constexpr size_t kMaxText = 255;

bool IsWordSeparator(uint8_t c) {
  return (c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 125);
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiUpper(c);
  return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

}  // namespace

namespace doortext {

std::string RepeatStr(int16_t count, std::string_view text) {
  std::string piece = Str255(text);
  std::string out;
  if (piece.empty()) return out;
  // Stopping at 255 keeps a large count cheap: a 100-character piece ends at 300, and the final
  // Str255 trims it.
  for (int i = 0; i < count && out.size() < kMaxText; ++i) out += piece;
  return Str255(out);
}

// The padding is worked out in full int arithmetic: a width far below zero pads nothing.
std::string PadStr(std::string_view text, int16_t width) {
  std::string s = Str255(text);
  int missing = static_cast<int>(width) - static_cast<int>(s.size());
  if (missing <= 0) return s;
  return Str255(s + RepeatStr(static_cast<int16_t>(missing), " "));
}

std::string UpperStr(std::string_view text) {
  std::string s = Str255(text);
  for (char& c : s) c = AsciiUpper(c);
  return s;
}

std::string LowerStr(std::string_view text) {
  std::string s = Str255(text);
  for (char& c : s) c = AsciiLower(c);
  return s;
}

std::string ProperStr(std::string_view text) {
  std::string s = LowerStr(text);
  bool start_of_word = true;
  for (char& c : s) {
    if (start_of_word) c = AsciiUpper(c);
    // The flag is for the next character. Digits do not set it, so "3rd" stays as it is, but an
    // apostrophe does: "o'neil" gives "O'Neil".
    start_of_word = IsWordSeparator(static_cast<uint8_t>(c));
  }
  return s;
}

std::string LongToStr(int32_t value) {
  return std::to_string(value);
}

int32_t StrToLong(std::string_view text) {
  std::string s = Str255(text);
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  if (i >= s.size()) return 0;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return 0;
    v = v * (hex ? 16 : 10) + d;
    // Testing after each digit keeps v far inside 64 bits. Decimal may reach 2147483648 here,
    // since that is valid behind a minus; the check after the loop turns it away otherwise.
    if (v > (hex ? 0xFFFFFFFFll : 0x80000000ll)) return 0;
  }
  if (!hex && v == 0x80000000ll && !negative) return 0;
  uint32_t bits = static_cast<uint32_t>(v);
  // Negating unsigned avoids signed overflow for -2147483648. Hexadecimal fills all 32 bits, so
  // "$FFFFFFFF" gives -1.
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

std::string TwoDigits(int32_t value) {
  std::string s = LongToStr(value);
  return s.size() == 1 ? "0" + s : s;
}

}  // namespace doortext
