// Names for the cases of value-parameterised tests (the 4th argument of
// INSTANTIATE_TEST_SUITE_P). gtest takes letters, digits and '_' only; without a name it shows a
// case by its index, or CTest by a byte dump of the parameter that changes from run to run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace case_names {

// A text as a name: letters and digits stay, separators become '_', control keys are spelt out
// (CR, BS, Tab, Nul, Esc), other characters are written as xHH; "" is "empty".
inline std::string Word(std::string_view text) {
  std::string out;
  auto sep = [&out] {
    if (!out.empty() && out.back() != '_') out += '_';
  };
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += ch;
    } else if (c == ' ' || c == '_' || c == '-' || c == '/' || c == '.' || c == ':' || c == ',') {
      sep();
    } else if (c == '\r') {
      out += "CR";
    } else if (c == '\b') {
      out += "BS";
    } else if (c == '\t') {
      out += "Tab";
    } else if (c == '\0') {
      out += "Nul";
    } else if (c == 27) {
      out += "Esc";
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", c);
      out += hex;
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "empty" : out;
}

inline std::string Part(std::string_view text) {
  return Word(text);
}
inline std::string Part(const char* text) {
  return text ? Word(text) : "null";
}
inline std::string Part(const std::string& text) {
  return Word(text);
}
template <class N>
requires std::is_integral_v<N> std::string Part(N n) {
  const auto v = static_cast<long long>(n);
  return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v);
}

// The parts joined by '_': texts through Word, numbers in decimal (minus5 for -5).
template <class... Parts>
std::string Join(const Parts&... parts) {
  std::string out;
  ((out += (out.empty() ? "" : "_") + Part(parts)), ...);
  return out;
}

}  // namespace case_names
