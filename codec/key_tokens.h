// The bytes a terminal sends cut into their pieces: escape sequences (ESC [ ... final, ESC O
// final, the Linux console's ESC [ [ A..E), UTF-8 characters and single bytes. What the pieces
// mean (a PC key, a Backspace, a letter of code page 437) is for the decoder built on it: the
// sysop's keyboard (codec/keyboard) and the caller's line (door/charset). Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

struct KeyTokenizer {
  explicit KeyTokenizer(size_t max_sequence_bytes) : max_sequence(max_sequence_bytes) {}
  std::string held;       // the start of an escape sequence or of a UTF-8 character
  bool overlong = false;  // the sequence held has more bytes than max_sequence: it is no key
  size_t max_sequence;
};

enum class KeyToken : uint8_t {
  kFresh,     // nothing was held: the decoder takes the byte itself (and may Hold it)
  kTaken,     // the byte belongs to what is held, which is not complete yet (or is skipped)
  kSequence,  // the byte completed the escape sequence in *piece
  kUtf8,      // the byte completed a UTF-8 character: *cp, 0 for an overlong form
  kLoneEsc,   // an ESC was held and the byte is no introducer: the byte is fresh
  kBroken,    // the byte broke what was held (dropped): the byte is fresh
};

// Starts holding lead (ESC, or the lead byte of a UTF-8 character).
inline void KeyTokenHold(KeyTokenizer* t, uint8_t lead) {
  t->held.assign(1, static_cast<char>(lead));
  t->overlong = false;
}

// True while an escape sequence (not a UTF-8 character) is held.
inline bool KeyTokenInSequence(const KeyTokenizer& t) {
  return !t.held.empty() && t.held[0] == '\x1b';
}

// Drops what is held.
inline void KeyTokenDrop(KeyTokenizer* t) {
  t->held.clear();
  t->overlong = false;
}

// Takes the next byte. For kSequence *piece is the whole sequence, ESC to the final byte; for
// kUtf8 *cp is its code point. After every kind but kFresh and kTaken nothing is held.
KeyToken KeyTokenNext(KeyTokenizer* t, uint8_t b, std::string* piece, char32_t* cp);

}  // namespace plat
