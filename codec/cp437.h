// Code page 437, the PC's character set: its upper-case table in the form DOS hands out for
// the country information, and the Unicode glyph of every byte for drawing the text screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Upper-case table of code page 437: a 16-bit count (128, little-endian), then the upper-case
// form of 80h..FFh in order. Letters whose capital is in the code page map to it (87h ç to
// 80h Ç, 81h ü to 9Ah Ü, ...); every other character is its own upper case.
extern const uint8_t kCp437UpperTable[130];

// The glyph the PC shows for each byte, control characters included (01h is a smiling face,
// 7Fh a house). 00h shows as a blank and FFh is the no-break space.
extern const char32_t kCp437Unicode[256];

// The glyph of b as UTF-8.
std::string Cp437ToUtf8(uint8_t b);

// A control byte (00h-1Fh, 7Fh): text stored in a file or taken from a setting shows it as
// its glyph on the screen and never as itself on a terminal, where it would act.
inline bool IsControlByte(uint8_t b) {
  return b < 0x20 || b == 0x7F;
}

// Text of code page 437 as any terminal, journal or log file may show it: each byte's glyph
// as UTF-8, a control byte as '?'.
std::string Cp437ShownText(std::string_view text);

// The byte from 80h up whose glyph is cp, or 0 when the upper half of the code page has none.
uint8_t Cp437FromUnicode(char32_t cp);

// The code point of one whole UTF-8 character: a lead byte and as many continuation bytes as
// it calls for. 0 for an overlong form (a character written in more bytes than it needs),
// which stands for no character.
char32_t Utf8Decoded(std::string_view bytes);

}  // namespace plat
