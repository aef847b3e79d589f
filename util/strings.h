// The host program's text and number helpers; case changes use the country tables.
// Twin: door/text.h (namespace doortext), the door driver's own routines. PadRight cuts to the
// width and ProperName starts a word only after a space, with the country tables; PadStr never
// shortens and ProperStr starts a word after any punctuation, ASCII letters only. LongToText and
// TextToLong give what LongToStr and StrToLong give: the host keeps its own, next to the
// country-aware ones, and does not call the door driver for text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hosttext {

// Whether a file matches name (a find-first). *error, when given, receives 0 when one does,
// 2, 3 or 18 when none is there, or the error that kept the search from being made.
bool FileExists(std::string_view name, int* error = nullptr);
std::string AddBackslash(std::string_view path);
std::string LongToText(int32_t n);
int32_t TextToLong(std::string_view text);
// True when text is a number by the rule of TextToLong; *value receives it.
bool ParseNumber(std::string_view text, int32_t* value);
std::string ZeroPadded(int32_t n, uint8_t width);
std::string PadRight(std::string_view text, uint8_t width);
std::string ProperName(std::string_view text);

}  // namespace hosttext
