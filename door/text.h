// The door driver's own text and number routines. Case changes touch ASCII letters only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string RepeatStr(int16_t count, std::string_view text);
std::string PadStr(std::string_view text, int16_t width);
std::string UpperStr(std::string_view text);
std::string LowerStr(std::string_view text);
std::string ProperStr(std::string_view text);
std::string LongToStr(int32_t value);
int32_t StrToLong(std::string_view text);
std::string TwoDigits(int32_t value);
