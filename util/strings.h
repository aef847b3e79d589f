// The host program's text and number helpers; case changes use the country tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

bool FileExists(std::string_view name);
std::string AddBackslash(std::string_view path);
std::string LongToText(int32_t n);
int32_t TextToLong(std::string_view text);
// True when text is a number by the rule of TextToLong; *value receives it.
bool ParseNumber(std::string_view text, int32_t* value);
std::string ZeroPadded(int32_t n, uint8_t width);
std::string PadRight(std::string_view text, uint8_t width);
std::string ProperName(std::string_view text);
