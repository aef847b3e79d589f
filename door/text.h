// The door driver's own text and number routines. Case changes touch ASCII letters only, and
// every result is cut to 255 characters.
// Twin: util/strings.h (namespace hosttext), the host program's helpers. ProperStr starts a word
// after any punctuation and PadStr never shortens; ProperName starts one only after a space,
// uses the country case tables, and PadRight cuts to the width. LongToStr and StrToLong give
// what LongToText and TextToLong give: the door driver keeps its own so it needs nothing of the
// host program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doortext {

// text repeated count times; empty for a count of 0 or less.
std::string RepeatStr(int16_t count, std::string_view text);
// text followed by spaces up to width characters; a longer text comes back whole.
std::string PadStr(std::string_view text, int16_t width);
// a to z raised to A to Z; every other byte unchanged.
std::string UpperStr(std::string_view text);
// A to Z lowered to a to z; every other byte unchanged.
std::string LowerStr(std::string_view text);
// Lower case, with the first letter and each letter after a space or punctuation raised.
std::string ProperStr(std::string_view text);
// The shortest decimal text of value, "-" in front when negative.
std::string LongToStr(int32_t value);
// Decimal or "$"-hexadecimal text (leading spaces, a sign) to a number; 0 for anything else.
int32_t StrToLong(std::string_view text);
// LongToStr of value with a "0" in front of a single digit: 7 gives 07.
std::string TwoDigits(int32_t value);

}  // namespace doortext
