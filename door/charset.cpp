#include "door/charset.h"

#include "codec/cp437.h"

namespace {

constexpr char kEsc = 0x1B;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kLineFeed = 10;
constexpr int kProbeColumns = 2;  // the probe's character on a terminal that is not UTF-8

// A complete sequence, ESC and introducer to the final byte: the keys that edit are Backspace.
void SequenceKey(LineDecoder* d, const std::string& s) {
  const char final = s.back();
  const bool left = final == 'D' && (s[1] == 'O' || s.find('[', 2) == std::string::npos);
  const bool del = s == "\x1b[3~";
  if (left || del) d->keys.push_back(static_cast<char>(kBackspace));
}

// On a code page 437 call a UTF-8 character stands for a letter only when the code page has
// that letter (a UTF-8 caller behind a board that reads the door as code page 437); any other
// bytes held are the caller's code page 437 characters as they came.
bool Cp437Letter(uint8_t ch) {
  return (ch >= 0x80 && ch <= 0x9A) || (ch >= 0xA0 && ch <= 0xA5) || ch == 0xE1;
}

void HeldAsTyped(LineDecoder* d, const std::string& held) {
  d->keys += held;
}

// A byte after what the decoder holds; false when it does not belong to it (it is fresh).
bool Continues(LineDecoder* d, uint8_t charset, uint8_t b) {
  std::string piece;
  char32_t cp = 0;
  const bool cp437_held = charset != kCharsetUtf8 && !plat::KeyTokenInSequence(d->tokens);
  const std::string held = cp437_held ? d->tokens.held : std::string();
  switch (plat::KeyTokenNext(&d->tokens, b, &piece, &cp)) {
    case plat::KeyToken::kFresh:
    case plat::KeyToken::kLoneEsc:  // a lone ESC, then some other key
      return false;
    case plat::KeyToken::kBroken:
      if (cp437_held) HeldAsTyped(d, held);
      return false;
    case plat::KeyToken::kSequence:
      SequenceKey(d, piece);
      return true;
    case plat::KeyToken::kUtf8:
      if (const uint8_t ch = cp != 0 ? plat::Cp437FromUnicode(cp) : 0;
          ch != 0 && (!cp437_held || Cp437Letter(ch))) {
        d->keys.push_back(static_cast<char>(ch));
      } else if (cp437_held) {
        HeldAsTyped(d, held + static_cast<char>(b));
      }
      return true;
    case plat::KeyToken::kTaken:
      break;
  }
  return true;
}

void Fresh(LineDecoder* d, uint8_t charset, uint8_t b) {
  if (b == kEsc) {
    plat::KeyTokenHold(&d->tokens, b);
  } else if (b == kLineFeed) {
    if (!d->cr_seen) d->keys.push_back(static_cast<char>(kEnter));
  } else if (b == kDel) {
    d->keys.push_back(static_cast<char>(kBackspace));
  } else if (b == 0) {
    // NUL is no key (a telnet client's CR NUL ends in one).
  } else if (b >= 0xC2 && b <= 0xF4) {
    plat::KeyTokenHold(&d->tokens, b);
  } else if (b < 0x80 || charset != kCharsetUtf8) {
    d->keys.push_back(static_cast<char>(b));
  }
  // On UTF-8, other bytes from 80h up begin no character: dropped.
}

// Parses a cursor position report (ESC [ row ; col R, a '?' allowed after the '[') at the
// start of s; its length, or 0 when s does not start with a complete one.
size_t CursorReport(std::string_view s, int* col) {
  if (s.size() < 6 || s[0] != kEsc || s[1] != '[') return 0;
  size_t i = 2;
  if (s[i] == '?') ++i;
  int numbers[2] = {0, 0};
  for (int n = 0; n < 2; ++n) {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 5)
      numbers[n] = numbers[n] * 10 + (s[i++] - '0');
    if (i == start || i >= s.size()) return 0;
    if (s[i++] != (n == 0 ? ';' : 'R')) return 0;
  }
  *col = numbers[1];
  return i;
}

}  // namespace

const char* CharsetName(uint8_t charset) {
  return charset == kCharsetUtf8 ? "utf8" : "cp437";
}

uint8_t CharsetSetting(std::string_view value) {
  std::string lower(value);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "cp437") return kCharsetCp437;
  if (lower == "utf8" || lower == "utf-8") return kCharsetUtf8;
  if (lower.empty() || lower == "auto") return kCharsetAuto;
  return kCharsetUnknown;
}

void CharsetEncode(uint8_t charset, uint8_t ch, std::string* out) {
  if (charset == kCharsetUtf8 && ch >= 0x80) {
    *out += plat::Cp437ToUtf8(ch);
  } else {
    out->push_back(static_cast<char>(ch));
  }
}

void CharsetEncodeStored(uint8_t charset, uint8_t ch, std::string* out) {
  if (!plat::IsControlByte(ch)) {
    CharsetEncode(charset, ch, out);
  } else if (charset == kCharsetUtf8) {
    *out += plat::Cp437ToUtf8(ch);
  } else {
    out->push_back('?');
  }
}

void LineDecode(LineDecoder* d, uint8_t charset, uint8_t byte, int64_t arrived_ms) {
  // An ESC (or ESC O) whose next byte is late was a lone Esc key.
  plat::KeyTokenizer& t = d->tokens;
  if (plat::KeyTokenInSequence(t) && t.held[1] != '[' && arrived_ms - d->held_at > kLineEscapeMs)
    plat::KeyTokenDrop(&t);
  LineDecodeLate(d, charset, arrived_ms);
  d->held_at = arrived_ms;
  if (byte == kEnter) d->cr_seen = true;
  if (!Continues(d, charset, byte)) Fresh(d, charset, byte);
}

void LineDecodeLate(LineDecoder* d, uint8_t charset, int64_t now_ms) {
  plat::KeyTokenizer& t = d->tokens;
  if (charset == kCharsetUtf8 || t.held.empty() || plat::KeyTokenInSequence(t)) return;
  if (now_ms - d->held_at <= kLineEscapeMs) return;
  HeldAsTyped(d, t.held);
  plat::KeyTokenDrop(&t);
}

int64_t LineHeldDueMs(const LineDecoder& d, uint8_t charset, int64_t now_ms) {
  const plat::KeyTokenizer& t = d.tokens;
  if (charset == kCharsetUtf8 || t.held.empty() || plat::KeyTokenInSequence(t)) return -1;
  const int64_t due = d.held_at + kLineEscapeMs + 1 - now_ms;
  return due > 0 ? due : 0;
}

uint8_t LineKeyTake(LineDecoder* d) {
  if (!LineKeysWaiting(*d)) return 0;
  const auto key = static_cast<uint8_t>(d->keys[d->taken++]);
  if (d->taken == d->keys.size()) {
    d->keys.clear();
    d->taken = 0;
  }
  return key;
}

std::string Cp437Letters() {
  std::string letters;
  for (int c = 0x80; c <= 0xFF; ++c)
    if (Cp437Letter(static_cast<uint8_t>(c))) letters.push_back(static_cast<char>(c));
  return letters;
}

std::string_view CharsetProbe() {
  return "\x1b[6n\xc3\xa9\x1b[6n";  // é between two requests
}

ProbeAnswer ProbeRead(std::string_view bytes) {
  ProbeAnswer a;
  size_t i = 0;
  while (i < bytes.size()) {
    int col = 0;
    const size_t len = a.answers < 2 ? CursorReport(bytes.substr(i), &col) : 0;
    if (len == 0) {
      a.rest_from.push_back(i);
      a.rest.push_back(bytes[i++]);
      continue;
    }
    a.col[a.answers++] = col;
    i += len;
  }
  return a;
}

uint8_t ProbeCharset(const ProbeAnswer& a) {
  return ProbeComplete(a) && a.col[1] - a.col[0] == 1 ? kCharsetUtf8 : kCharsetCp437;
}

std::string ProbeErase(const ProbeAnswer& a) {
  int n = ProbeComplete(a) ? a.col[1] - a.col[0] : kProbeColumns;
  if (n < 1 || n > kProbeColumns) n = kProbeColumns;
  const auto count = static_cast<size_t>(n);
  return std::string(count, '\b') + std::string(count, ' ') + std::string(count, '\b');
}
