#include "platform/linux/keyboard.h"

#include "platform/cp437.h"

namespace plat::linux_platform {

namespace {

constexpr char kEsc = 0x1B;
constexpr size_t kMaxSequence = 16;  // a longer sequence is no key (it is skipped whole)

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
// form is none).
void Utf8Char(std::string_view bytes, std::string* keys) {
  const char32_t cp = Utf8Decoded(bytes);
  if (uint8_t b = cp != 0 ? Cp437FromUnicode(cp) : 0) keys->push_back(static_cast<char>(b));
}

size_t Utf8Length(unsigned char lead) {
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A byte with nothing held before it.
void Fresh(KeyDecoder* d, unsigned char b, std::string* keys, bool* ctrl_c) {
  switch (b) {
    case kEsc:
      d->held.assign(1, kEsc);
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
        d->held.assign(1, static_cast<char>(b));
      }
      break;  // other bytes above 7Fh are no UTF-8 lead: dropped
  }
}

// A byte while the start of an escape sequence is held. False when the byte does not belong to
// it: the caller then takes it as a fresh byte.
bool InSequence(KeyDecoder* d, unsigned char b, std::string* keys) {
  if (d->held.size() == 1) {
    if (b == '[' || b == 'O') {
      d->held.push_back(static_cast<char>(b));
      return true;
    }
    keys->push_back(kEsc);  // ESC and some other key: the Esc key, then that key
    d->held.clear();
    return false;
  }
  if (d->held == "\x1b[" && b == '[') {
    d->held.push_back('[');
    return true;
  }
  if (b >= 0x20 && b <= 0x3F) {
    if (d->held.size() < kMaxSequence) {
      d->held.push_back(static_cast<char>(b));
    } else {
      d->overlong = true;
    }
    return true;
  }
  bool ends = b >= 0x40 && b <= 0x7E;
  if (ends && !d->overlong) {
    d->held.push_back(static_cast<char>(b));
    Sequence(d->held, keys);
  }
  d->held.clear();  // the sequence is over; a broken or overlong one is no key
  d->overlong = false;
  return ends;
}

// A byte while the start of a UTF-8 character is held.
bool InUtf8(KeyDecoder* d, unsigned char b, std::string* keys) {
  if ((b & 0xC0) != 0x80) {
    d->held.clear();
    return false;
  }
  d->held.push_back(static_cast<char>(b));
  if (d->held.size() == Utf8Length(static_cast<unsigned char>(d->held[0]))) {
    Utf8Char(d->held, keys);
    d->held.clear();
  }
  return true;
}

}  // namespace

bool KeyDecode(KeyDecoder* d, std::string_view bytes, std::string* keys) {
  bool ctrl_c = false;
  d->after_cr = false;  // CR LF in one read is one Enter
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    bool taken = false;
    if (!d->held.empty()) {
      taken = d->held[0] == kEsc ? InSequence(d, b, keys) : InUtf8(d, b, keys);
    }
    if (!taken) Fresh(d, b, keys, &ctrl_c);
    d->after_cr = !taken && b == 13;
  }
  return ctrl_c;
}

void KeyDecodeFlush(KeyDecoder* d, std::string* keys) {
  bool esc = !d->held.empty() && d->held[0] == kEsc && !d->overlong;
  std::string rest = esc ? d->held.substr(1) : std::string();
  d->held.clear();
  d->overlong = false;
  if (!esc) return;  // half a character or an overlong sequence is nothing
  keys->push_back(kEsc);
  bool ctrl_c = false;
  for (char c : rest) Fresh(d, static_cast<unsigned char>(c), keys, &ctrl_c);
}

}  // namespace plat::linux_platform
