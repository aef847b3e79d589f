// Names as the boards compare and show them, in code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace userbase {

namespace detail {
// The small and capital letters of the upper half of code page 437 that form pairs.
inline constexpr std::array<std::array<uint8_t, 2>, 8> kCasePairs = {{{0x87, 0x80},
                                                                      {0x81, 0x9A},
                                                                      {0x82, 0x90},
                                                                      {0x84, 0x8E},
                                                                      {0x86, 0x8F},
                                                                      {0x91, 0x92},
                                                                      {0x94, 0x99},
                                                                      {0xA4, 0xA5}}};
constexpr std::array<uint8_t, 256> CaseTable(bool upper) {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) {
    if (upper) {
      t[c] = static_cast<uint8_t>(c - 32);
    } else {
      t[c - 32] = static_cast<uint8_t>(c);
    }
  }
  for (const auto& pair : kCasePairs) {
    if (upper) {
      t[pair[0]] = pair[1];
    } else {
      t[pair[1]] = pair[0];
    }
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> kUpper = CaseTable(true);
inline constexpr std::array<uint8_t, 256> kLower = CaseTable(false);
}  // namespace detail

// The capital of a code page 437 letter (ASCII and the accented letters whose capital the
// code page holds: 87h ç to 80h Ç); any other byte is itself. LowerCp437 the other way.
inline uint8_t UpperCp437(uint8_t c) {
  return detail::kUpper[c];
}
inline uint8_t LowerCp437(uint8_t c) {
  return detail::kLower[c];
}
// Whether two names are the same, letter case aside, over their whole length.
bool SameName(std::string_view a, std::string_view b);
// The name in capitals.
std::string UpperName(std::string_view name);

// The text up to the first byte of stop (or all of it), within the room given.
std::string_view TextUpTo(std::string_view field, std::string_view stop);

// A typed name, for scans of fixed-size index entries: whether an entry's name of room bytes
// (at least 8), ending at a byte of ends (or filling the room), is that name, letter case
// aside. Most entries are turned down by one compare of their first 8 bytes, without a call:
// the ASCII bytes of the name are compared there (letters with their case bit set on both
// sides), the others only in the full test.
class SlotName {
 public:
  SlotName(std::string_view typed, size_t room, std::string_view ends);

  bool In(const char* slot) const { return MayBeIn(slot) && Whole(slot); }

  // The first of count entries, Stride bytes apart from block, that holds the name, or count.
  // Eight entries' heads are tested to a turn of the loop, with one branch.
  template <size_t Stride>
  size_t FirstIn(const char* block, size_t count) const {
    static_assert(Stride >= 8);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      const char* p = block + i * Stride;
      const bool may = AnyMayBeIn<Stride>(p);
      if (!may) continue;
      for (size_t k = i; k < i + 8; ++k) {
        if (In(block + k * Stride)) return k;
      }
    }
    for (; i < count; ++i) {
      if (In(block + i * Stride)) return i;
    }
    return count;
  }

 private:
  // Whether any of the eight entries from p may hold the name.
  template <size_t Stride>
  bool AnyMayBeIn(const char* p) const {
#if defined(__SSE2__)
    // Two entries' heads in one register; a head passes when both its 32-bit halves do.
    const __m128i fold = _mm_set1_epi64x(static_cast<long long>(fold_));
    const __m128i mask = _mm_set1_epi64x(static_cast<long long>(mask_));
    const __m128i want = _mm_set1_epi64x(static_cast<long long>(want_));
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < 8; k += 2) {
      __m128i heads = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * Stride));
      heads = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(heads),
                                            reinterpret_cast<const double*>(p + (k + 1) * Stride)));
      const __m128i eq = _mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(heads, fold), mask), want);
      any = _mm_or_si128(any, _mm_and_si128(eq, _mm_shuffle_epi32(eq, 0xB1)));
    }
    return _mm_movemask_epi8(any) != 0;
#else
    int may = 0;
    for (size_t k = 0; k < 8; ++k) may += MayBeIn(p + k * Stride);
    return may != 0;
#endif
  }

  bool MayBeIn(const char* slot) const {
    uint64_t head;
    std::memcpy(&head, slot, sizeof head);
    return ((head | fold_) & mask_) == want_;
  }

  bool Whole(const char* slot) const;

  std::string upper_;
  size_t room_;
  std::string_view ends_;
  uint64_t fold_ = 0, mask_ = 0, want_ = 0;
};

}  // namespace userbase
