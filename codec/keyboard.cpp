#include "codec/keyboard.h"

#include "codec/cp437.h"

namespace plat::linux_platform {

namespace {

constexpr char kEsc = 0x1B;

void Extended(std::string* keys, unsigned char scan) {
  keys->push_back('\0');
  keys->push_back(static_cast<char>(scan));
}

// ESC [ n ~ (vt220, xterm, rxvt).
unsigned char TildeKey(int n) {
  if (n >= 11 && n <= 15) return static_cast<unsigned char>(kScanF1 + n - 11);      // F1..F5
  if (n >= 17 && n <= 21) return static_cast<unsigned char>(kScanF1 + 5 + n - 17);  // F6..F10
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanIns;
    case 3:
      return kScanDel;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPgUp;
    case 6:
      return kScanPgDn;
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return 0;
  }
}

// ESC [ X and ESC O X, with or without modifier parameters (ESC [ 1;5A).
unsigned char FinalKey(char final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<unsigned char>(kScanF1 + (final - 'P'));
    case 'Z':
      return kScanShiftTab;
    default:
      return 0;
  }
}

// A complete sequence: ESC, the introducer ([ or O), parameter bytes, the final byte.
void Sequence(std::string_view seq, std::string* keys) {
  char final = seq.back();
  std::string_view params = seq.substr(2, seq.size() - 3);
  unsigned char scan = 0;
  if (seq[1] == '[' && !params.empty() && params[0] == '[') {
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (params.size() == 1 && final >= 'A' && final <= 'E')
      scan = static_cast<unsigned char>(kScanF1 + (final - 'A'));
  } else if (final == '~') {
    int n = 0;
    for (char c : params) {
      if (c < '0' || c > '9') break;
      n = n * 10 + (c - '0');
      if (n > 99) break;
    }
    scan = TildeKey(n);
  } else {
    scan = FinalKey(final);
  }
  if (scan != 0) Extended(keys, scan);
}

// A complete UTF-8 character: its code page 437 byte when it has one above 7Fh (an overlong
// form, cp 0, is none).
void Utf8Char(char32_t cp, std::string* keys) {
  if (uint8_t b = cp != 0 ? Cp437FromUnicode(cp) : 0) keys->push_back(static_cast<char>(b));
}

// A byte with nothing held before it.
void Fresh(KeyDecoder* d, unsigned char b, std::string* keys, bool* ctrl_c) {
  switch (b) {
    case kEsc:
      KeyTokenHold(&d->tokens, b);
      break;
    case 3:
      *ctrl_c = true;
      break;
    case 8:
    case 0x7F:
      keys->push_back(8);
      break;
    case 13:
      keys->push_back(13);
      break;
    case 10:
      if (!d->after_cr) keys->push_back(13);
      break;
    case 0:
      break;  // Ctrl-Space: a NUL would read as the first half of an extended key
    default:
      if (b < 0x80) {
        keys->push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xF4) {
        KeyTokenHold(&d->tokens, b);
      }
      break;  // other bytes above 7Fh are no UTF-8 lead: dropped
  }
}

// A byte after what the decoder holds. False when the byte does not belong to it: the caller
// then takes it as a fresh byte.
bool Continues(KeyDecoder* d, unsigned char b, std::string* keys) {
  std::string piece;
  char32_t cp = 0;
  switch (KeyTokenNext(&d->tokens, b, &piece, &cp)) {
    case KeyToken::kFresh:
    case KeyToken::kBroken:
      return false;
    case KeyToken::kLoneEsc:
      keys->push_back(kEsc);  // ESC and some other key: the Esc key, then that key
      return false;
    case KeyToken::kSequence:
      Sequence(piece, keys);
      return true;
    case KeyToken::kUtf8:
      Utf8Char(cp, keys);
      return true;
    case KeyToken::kTaken:
      break;
  }
  return true;
}

}  // namespace

bool KeyDecode(KeyDecoder* d, std::string_view bytes, std::string* keys) {
  bool ctrl_c = false;
  d->after_cr = false;  // CR LF in one read is one Enter
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    const bool taken = Continues(d, b, keys);
    if (!taken) Fresh(d, b, keys, &ctrl_c);
    d->after_cr = !taken && b == 13;
  }
  return ctrl_c;
}

void KeyDecodeFlush(KeyDecoder* d, std::string* keys) {
  KeyTokenizer& t = d->tokens;
  bool esc = KeyTokenInSequence(t) && !t.overlong;
  std::string rest = esc ? t.held.substr(1) : std::string();
  KeyTokenDrop(&t);
  if (!esc) return;  // half a character or an overlong sequence is nothing
  keys->push_back(kEsc);
  bool ctrl_c = false;
  for (char c : rest) Fresh(d, static_cast<unsigned char>(c), keys, &ctrl_c);
}

}  // namespace plat::linux_platform
