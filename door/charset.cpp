#include "door/charset.h"

#include "platform/cp437.h"

namespace {

constexpr char kEsc = 0x1B;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDel = 0x7F;
constexpr size_t kMaxSequence = 32;  // longer is no key: skipped whole
constexpr int kProbeColumns = 2;     // the probe's character on a terminal that is not UTF-8

bool StartsSequence(const LineDecoder& d) {
  return !d.held.empty() && d.held[0] == kEsc;
}

size_t Utf8Length(uint8_t lead) {
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A complete sequence, ESC and introducer to the final byte: the keys that edit are Backspace.
void SequenceKey(LineDecoder* d) {
  const std::string& s = d->held;
  const char final = s.back();
  const bool left = final == 'D' && (s[1] == 'O' || s.find('[', 2) == std::string::npos);
  const bool del = s == "\x1b[3~";
  if (left || del) d->keys.push_back(static_cast<char>(kBackspace));
}

// A byte while an escape sequence is held; false when it does not belong to it.
bool InSequence(LineDecoder* d, uint8_t b) {
  std::string& h = d->held;
  if (h.size() == 1) {
    if (b != '[' && b != 'O') {
      h.clear();  // a lone ESC, then some other key
      return false;
    }
    h.push_back(static_cast<char>(b));
    return true;
  }
  if (h == "\x1b[" && b == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    h.push_back('[');
    return true;
  }
  if (b >= 0x20 && b <= 0x3F) {  // parameter and intermediate bytes
    if (h.size() < kMaxSequence) {
      h.push_back(static_cast<char>(b));
    } else {
      d->overlong = true;
    }
    return true;
  }
  const bool ends = b >= 0x40 && b <= 0x7E;
  if (ends && !d->overlong) {
    h.push_back(static_cast<char>(b));
    SequenceKey(d);
  }
  h.clear();  // over; a sequence broken by a control byte is no key, and that byte is fresh
  d->overlong = false;
  return ends;
}

// A byte while the start of a UTF-8 character is held; false when it does not continue it.
bool InUtf8(LineDecoder* d, uint8_t b) {
  std::string& h = d->held;
  if ((b & 0xC0) != 0x80) {
    h.clear();
    return false;
  }
  h.push_back(static_cast<char>(b));
  if (h.size() < Utf8Length(static_cast<uint8_t>(h[0]))) return true;
  const char32_t cp = plat::Utf8Decoded(h);
  if (const uint8_t ch = cp != 0 ? plat::Cp437FromUnicode(cp) : 0)
    d->keys.push_back(static_cast<char>(ch));
  h.clear();
  return true;
}

void Fresh(LineDecoder* d, uint8_t charset, uint8_t b) {
  if (b == kEsc) {
    d->held.assign(1, kEsc);
  } else if (b == kDel) {
    d->keys.push_back(static_cast<char>(kBackspace));
  } else if (b == 0) {
    // NUL is no key (a telnet client's CR NUL ends in one).
  } else if (b < 0x80 || charset != kCharsetUtf8) {
    d->keys.push_back(static_cast<char>(b));
  } else if (b >= 0xC2 && b <= 0xF4) {
    d->held.assign(1, static_cast<char>(b));
  }
  // Other bytes from 80h up begin no UTF-8 character: dropped.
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
  if (value == "cp437") return kCharsetCp437;
  if (value == "utf8") return kCharsetUtf8;
  return kCharsetAuto;
}

void CharsetEncode(uint8_t charset, uint8_t ch, std::string* out) {
  if (charset == kCharsetUtf8 && ch >= 0x80) {
    *out += plat::Cp437ToUtf8(ch);
  } else {
    out->push_back(static_cast<char>(ch));
  }
}

void CharsetEncodeStored(uint8_t charset, uint8_t ch, std::string* out) {
  if (ch >= 0x20 && ch != 0x7F) {
    CharsetEncode(charset, ch, out);
  } else if (charset == kCharsetUtf8) {
    *out += plat::Cp437ToUtf8(ch);
  } else {
    out->push_back('?');
  }
}

void LineDecode(LineDecoder* d, uint8_t charset, uint8_t byte, int64_t arrived_ms) {
  // An ESC (or ESC O) whose next byte is late was a lone Esc key.
  if (StartsSequence(*d) && d->held[1] != '[' && arrived_ms - d->held_at > kLineEscapeMs) {
    d->held.clear();
    d->overlong = false;
  }
  d->held_at = arrived_ms;
  bool taken = false;
  if (!d->held.empty()) taken = StartsSequence(*d) ? InSequence(d, byte) : InUtf8(d, byte);
  if (!taken) Fresh(d, charset, byte);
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
  for (int c = 0x80; c <= 0x9A; ++c) letters.push_back(static_cast<char>(c));
  for (int c = 0xA0; c <= 0xA5; ++c) letters.push_back(static_cast<char>(c));
  letters.push_back(static_cast<char>(0xE1));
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
