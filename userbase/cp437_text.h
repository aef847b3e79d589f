// Text between code page 437 (the door's character set) and UTF-8 (the character set of the
// boards that keep Unicode text, such as ENiGMA½'s SQLite base). Pure.
#pragma once

#include <string>
#include <string_view>

namespace userbase {

// Each byte of code page 437 text as its glyph's UTF-8 bytes; bytes below 80h stay as they are.
std::string Cp437ToUtf8Text(std::string_view cp437);

// UTF-8 text in code page 437: a character the code page has becomes its byte, any other
// character '?', and so does each byte that begins no well-formed character (a stray
// continuation, a cut or overlong sequence, a surrogate).
std::string Utf8ToCp437Text(std::string_view utf8);

}  // namespace userbase
