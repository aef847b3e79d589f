// Short strings: texts of at most N bytes (N <= 255) held with their length. Assigning a
// longer text keeps its first N bytes. Bytes are characters of code page 437.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

template <std::size_t N>
class ShortString {
  static_assert(N <= 255, "a short string holds at most 255 characters");

 public:
  ShortString() = default;
  ShortString(std::string_view s) : s_(s.substr(0, N)) {}  // NOLINT: implicit on purpose
  ShortString(const char* s) : ShortString(std::string_view(s)) {}
  ShortString(const std::string& s) : ShortString(std::string_view(s)) {}
  template <std::size_t M>
  ShortString(const ShortString<M>& o) : ShortString(o.view()) {}

  ShortString& operator=(std::string_view s) {
    s_.assign(s.substr(0, N));
    return *this;
  }
  ShortString& operator=(const char* s) { return *this = std::string_view(s); }
  ShortString& operator=(const std::string& s) { return *this = std::string_view(s); }

  static constexpr std::size_t capacity() { return N; }
  std::size_t size() const { return s_.size(); }
  std::size_t length() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  const std::string& str() const { return s_; }
  std::string_view view() const { return s_; }
  operator std::string_view() const { return s_; }  // NOLINT
  const char* c_str() const { return s_.c_str(); }
  unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(s_[i]); }
  void clear() { s_.clear(); }

  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

 private:
  std::string s_;
};

// A copy of text cut to its first 255 characters: how a "string of 255" value parameter is
// taken.
inline std::string Str255(std::string_view s) {
  return std::string(s.substr(0, 255));
}
