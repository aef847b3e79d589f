// The sysop's keys: bytes from a terminal (xterm, vt220, the Linux console) turned into the
// keys a PC keyboard gives, an extended key as two bytes (0, then the scan code).
#pragma once

#include <string>
#include <string_view>

#include "codec/key_tokens.h"

namespace plat::linux_platform {

// Scan codes of the extended keys.
enum : unsigned char {
  kScanF1 = 59,  // F1..F10 are 59..68
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
  kScanShiftTab = 15,
  kScanF11 = 133,
  kScanF12 = 134,
};

// How long the rest of an escape sequence may take before a lone ESC counts as the Esc key.
constexpr int kEscapeWaitMs = 30;

struct KeyDecoder {
  // A sequence of more than 16 bytes is no key (it is skipped whole).
  KeyTokenizer tokens{16};
  bool after_cr = false;
};

// Decodes bytes read from the terminal and appends the keys to *keys. Ctrl-C is no key: the
// result is true when one was among the bytes.
bool KeyDecode(KeyDecoder* d, std::string_view bytes, std::string* keys);

// True while the decoder holds the start of a sequence and waits for the rest.
inline bool KeyDecodeHolding(const KeyDecoder& d) {
  return !d.tokens.held.empty();
}

// True while what the decoder holds is taken as typed once no more bytes come within
// kEscapeWaitMs: an ESC alone (the Esc key), ESC O, or the start of a UTF-8 character. A
// sequence past ESC [ is never cut by a pause: it runs to its final byte however late that is.
inline bool KeyDecodeEndsOnPause(const KeyDecoder& d) {
  const std::string& held = d.tokens.held;
  return !held.empty() && !(held.size() >= 2 && held[0] == '\x1b' && held[1] == '[');
}

// No more bytes came in time: what is held is taken as typed (a lone ESC is the Esc key, the
// start of a UTF-8 character is dropped).
void KeyDecodeFlush(KeyDecoder* d, std::string* keys);

}  // namespace plat::linux_platform
