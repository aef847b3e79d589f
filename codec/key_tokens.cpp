#include "codec/key_tokens.h"

#include "codec/cp437.h"

namespace plat {

namespace {

size_t Utf8Length(uint8_t lead) {
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A byte while an escape sequence is held.
KeyToken InSequence(KeyTokenizer* t, uint8_t b, std::string* piece) {
  std::string& h = t->held;
  if (h.size() == 1) {
    if (b != '[' && b != 'O') {
      KeyTokenDrop(t);
      return KeyToken::kLoneEsc;
    }
    h.push_back(static_cast<char>(b));
    return KeyToken::kTaken;
  }
  if (h == "\x1b[" && b == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    h.push_back('[');
    return KeyToken::kTaken;
  }
  if (b >= 0x20 && b <= 0x3F) {  // parameter and intermediate bytes
    if (h.size() < t->max_sequence) {
      h.push_back(static_cast<char>(b));
    } else {
      t->overlong = true;
    }
    return KeyToken::kTaken;
  }
  const bool ends = b >= 0x40 && b <= 0x7E;
  const bool whole = ends && !t->overlong;
  if (whole) {
    h.push_back(static_cast<char>(b));
    *piece = h;
  }
  // Over: an overlong sequence is skipped whole; one broken by another byte is no key, and that
  // byte is fresh.
  KeyTokenDrop(t);
  return whole ? KeyToken::kSequence : ends ? KeyToken::kTaken : KeyToken::kBroken;
}

// A byte while the start of a UTF-8 character is held.
KeyToken InUtf8(KeyTokenizer* t, uint8_t b, char32_t* cp) {
  std::string& h = t->held;
  if ((b & 0xC0) != 0x80) {
    KeyTokenDrop(t);
    return KeyToken::kBroken;
  }
  h.push_back(static_cast<char>(b));
  if (h.size() < Utf8Length(static_cast<uint8_t>(h[0]))) return KeyToken::kTaken;
  *cp = Utf8Decoded(h);
  KeyTokenDrop(t);
  return KeyToken::kUtf8;
}

}  // namespace

KeyToken KeyTokenNext(KeyTokenizer* t, uint8_t b, std::string* piece, char32_t* cp) {
  if (t->held.empty()) return KeyToken::kFresh;
  return KeyTokenInSequence(*t) ? InSequence(t, b, piece) : InUtf8(t, b, cp);
}

}  // namespace plat
