// The caller's character set (code page 437 or UTF-8) and what the caller's terminal sends:
// text bytes turned into code page 437 keys, the keys that edit (DEL, Left, Delete) into
// Backspace, and the escape sequences of the other cursor, function and editing keys taken out
// whole. Also the probe that finds the character set at the start of a call. All pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/key_tokens.h"

enum : uint8_t { kCharsetCp437 = 0, kCharsetUtf8 = 1 };

// The name of a character set, as a log line or a setting gives it: "cp437" or "utf8".
const char* CharsetName(uint8_t charset);

// What QSCAN_CHARSET asks for, in any letter case: a character set ("cp437"; "utf8" or
// "utf-8"), kCharsetAuto for the probe ("auto", or empty), or kCharsetUnknown for anything else.
inline constexpr uint8_t kCharsetAuto = 0xFF;
inline constexpr uint8_t kCharsetUnknown = 0xFE;
uint8_t CharsetSetting(std::string_view value);

// Appends the form of ch that a caller with this character set gets: on UTF-8 every byte from
// 80h up becomes its glyph's UTF-8 bytes, everything else goes as it is.
void CharsetEncode(uint8_t charset, uint8_t ch, std::string* out);

// Appends the form of ch, a character of text from the board's files (a user's record, the
// board's name), that a caller with this character set gets: as CharsetEncode, but a control
// character (00h-1Fh, ESC among them, and 7Fh) is never sent as it is. A UTF-8 caller gets its
// glyph, the one the local screen shows (1Bh is a left arrow); any other caller a '?'.
void CharsetEncodeStored(uint8_t charset, uint8_t ch, std::string* out);

// The state of the decoding of the caller's bytes.
struct LineDecoder {
  // A sequence of more than 32 bytes is no key (skipped whole).
  plat::KeyTokenizer tokens{32};
  int64_t held_at = 0;   // when the last byte of what tokens holds came (ms)
  bool cr_seen = false;  // a CR came: the caller's terminal ends its lines with CR
  std::string keys;      // keys decoded, in order; those from taken on are not yet taken
  size_t taken = 0;
};

// How long a terminal may take between ESC and the next byte of its sequence (and between
// ESC O and its final byte): an ESC followed by nothing for longer is a lone Esc key (dropped).
// Once ESC [ has come, the sequence runs to its final byte however slowly it comes (a late
// cursor report split by the network is dropped whole).
inline constexpr int64_t kLineEscapeMs = 100;

// Decodes one byte that came from the caller at arrived_ms and appends the keys it completes to
// d->keys. DEL, Left (ESC [ D, ESC O D) and Delete (ESC [ 3 ~) are Backspace; every other
// escape sequence and a lone ESC are no key; NUL is no key. A LF is Enter from a client that
// ends its lines with LF alone (nc); once a CR has come, the client's Enter is CR (CR LF, CR
// NUL) and a LF is no key, so CR LF stays one Enter. On UTF-8 a character is its code page 437
// byte (none when the code page has no such glyph, or the bytes are an overlong form); on code
// page 437 bytes from 80h up are keys as they are, but for a well-formed UTF-8 character of a
// letter the code page has (Cp437Letters): that letter, so that a UTF-8 caller behind a board
// that passes the keys on untouched can type ö (no name holds the pair C3h B6h, box-drawing
// characters). A lead byte that nothing follows is taken as it is once it is late.
void LineDecode(LineDecoder* d, uint8_t charset, uint8_t byte, int64_t arrived_ms);

// On code page 437, a UTF-8 lead byte held for longer than kLineEscapeMs with nothing after it
// is the caller's code page 437 character: appended to d->keys.
void LineDecodeLate(LineDecoder* d, uint8_t charset, int64_t now_ms);

// Milliseconds until a lead byte held on code page 437 becomes late (0 when it is), -1 when
// none is held: a wait for keys must end then.
int64_t LineHeldDueMs(const LineDecoder& d, uint8_t charset, int64_t now_ms);

// True while decoded keys wait to be taken.
inline bool LineKeysWaiting(const LineDecoder& d) {
  return d.taken < d.keys.size();
}

// Takes the next decoded key, 0 when there is none.
uint8_t LineKeyTake(LineDecoder* d);

// The letters of code page 437 (80h-9Ah, A0h-A5h, E1h) that a name may hold.
std::string Cp437Letters();

// The probe: a cursor position request, one character of two UTF-8 bytes, another request.
// A UTF-8 terminal moves one column for the character, any other two.
std::string_view CharsetProbe();

// What the terminal answered to the probe, taken out of the bytes it sent in the wait.
struct ProbeAnswer {
  int answers = 0;                // cursor position reports found (the first two count)
  int col[2] = {0, 0};            // their columns
  std::string rest;               // every other byte, in order (keys typed ahead)
  std::vector<size_t> rest_from;  // where each byte of rest stood in the bytes read
};
ProbeAnswer ProbeRead(std::string_view bytes);

// Both answers came: the probe's character has been measured.
inline bool ProbeComplete(const ProbeAnswer& a) {
  return a.answers >= 2;
}

// The character set the answer shows: UTF-8 only when the character took one column.
uint8_t ProbeCharset(const ProbeAnswer& a);

// The bytes that take the probe's character off the screen again: as many backspaces, spaces
// and backspaces as it took columns (two when the terminal did not answer).
std::string ProbeErase(const ProbeAnswer& a);
