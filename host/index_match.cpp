// The search of Users.Idx for a name (see index_match.h).
#include "host/index_match.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(kIndexNameAt + 8 <= kIndexEntrySize);

IndexNameProbe::IndexNameProbe(const std::string& name) : name_(name) {
  uint8_t want[8] = {};
  uint8_t mask[8] = {};
  want[0] = static_cast<uint8_t>(name.size());
  mask[0] = name.size() < kIndexNameRoom - 1 ? 0xFF : 0x00;
  for (size_t i = 0; i < 7 && i < name.size(); ++i) {
    want[1 + i] = static_cast<uint8_t>(name[i]);
    mask[1 + i] = 0xFF;
  }
  std::memcpy(&want_, want, sizeof want_);
  std::memcpy(&mask_, mask, sizeof mask_);
  want_ &= mask_;
}

size_t IndexNameProbe::WholeBytes() const {
  if (mask_ == ~uint64_t{0}) return 8;
  return First<uint32_t>(mask_) == ~uint32_t{0} ? 4 : 0;
}

bool IndexNameProbe::AnyMayMatch(const uint8_t* group) const {
#if defined(__SSE2__)
  // Two entries' heads in one register; a head passes when both its 32-bit halves do.
  const __m128i mask = _mm_set1_epi64x(static_cast<long long>(mask_));
  const __m128i want = _mm_set1_epi64x(static_cast<long long>(want_));
  __m128i any = _mm_setzero_si128();
  for (size_t k = 0; k < kGroup; k += 2) {
    const uint8_t* e = group + k * kIndexEntrySize;
    __m128i heads = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e));
    heads = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(heads),
                                          reinterpret_cast<const double*>(e + kIndexEntrySize)));
    const __m128i halves = _mm_cmpeq_epi32(_mm_and_si128(heads, mask), want);
    any = _mm_or_si128(any, _mm_and_si128(halves, _mm_shuffle_epi32(halves, 0xB1)));
  }
  return _mm_movemask_epi8(any) != 0;
#else
  return AnyMayMatchScalar(group);
#endif
}

bool IndexNameProbe::AnyMayMatchScalar(const uint8_t* group) const {
  // d ^ (d - 1) has its top bit set when d is zero (and when only d's top bit is set, which
  // MayMatch then turns down).
  uint64_t any = 0;
  for (size_t k = 0; k < kGroup; ++k) {
    const uint64_t d = (Head(group + k * kIndexEntrySize) & mask_) ^ want_;
    any |= d ^ (d - 1);
  }
  return (any >> 63) != 0;
}

bool IndexNameProbe::Matches(const uint8_t* entry) const {
  // A length byte past the room is cut to the room, as the entry's decoding does.
  const size_t len = std::min<size_t>(entry[kIndexNameAt], kIndexNameRoom - 1);
  return len == name_.size() && std::memcmp(entry + kIndexNameAt + 1, name_.data(), len) == 0;
}

namespace {

// The first of count entries at block that matches, or count. A group of entries that none
// may match is passed over with one branch.
size_t FirstMatchByGroups(const IndexNameProbe& probe, const uint8_t* block, size_t count) {
  constexpr size_t kGroup = IndexNameProbe::kGroup;
  size_t i = 0;
  for (; i + kGroup <= count; i += kGroup) {
    if (!probe.AnyMayMatch(block + i * kIndexEntrySize)) continue;
    for (size_t k = i; k < i + kGroup; ++k) {
      const uint8_t* entry = block + k * kIndexEntrySize;
      if (probe.MayMatch(entry) && probe.Matches(entry)) return k;
    }
  }
  for (; i < count; ++i) {
    const uint8_t* entry = block + i * kIndexEntrySize;
    if (probe.MayMatch(entry) && probe.Matches(entry)) return i;
  }
  return count;
}

// FirstMatch where the probe decides a whole word of Word's width from the entry's start:
// each entry costs one compare of a load with the wanted word (a fused compare and branch
// that is not taken), four entries to a turn of the loop.
template <typename Word>
size_t FirstMatchByWord(const IndexNameProbe& probe, const uint8_t* block, size_t count) {
  static_assert(kIndexNameAt + sizeof(Word) <= kIndexEntrySize);
  const Word want = probe.Wanted<Word>();
  const auto passes = [&](size_t i) {
    Word head;
    std::memcpy(&head, block + i * kIndexEntrySize + kIndexNameAt, sizeof head);
    return head == want && probe.Matches(block + i * kIndexEntrySize);
  };
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    if (passes(i)) return i;
    if (passes(i + 1)) return i + 1;
    if (passes(i + 2)) return i + 2;
    if (passes(i + 3)) return i + 3;
  }
  for (; i < count; ++i) {
    if (passes(i)) return i;
  }
  return count;
}

}  // namespace

// The first of count entries at block that matches, or count.
size_t FirstIndexMatch(const IndexNameProbe& probe, const uint8_t* block, size_t count) {
  switch (probe.WholeBytes()) {
    case 8:
      return FirstMatchByWord<uint64_t>(probe, block, count);
    case 4:
      return FirstMatchByWord<uint32_t>(probe, block, count);
    default:
      return FirstMatchByGroups(probe, block, count);
  }
}
