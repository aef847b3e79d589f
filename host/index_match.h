// The search of Users.Idx for a name: a probe of the name as an entry stores it, tested
// against the heads of many entries at once, and the first entry of a block that matches.
// Pure: the lookup (lookup.cpp) reads the blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/records.h"

// A name as an index entry stores it, for a first test of eight bytes of an entry at once:
// the length byte and up to seven characters, under a mask of the bytes that the name decides.
// Passing it is needed for a match, not enough: Matches decides. (A length byte past the
// name's room is cut to the room, so a name that fills the room leaves the length byte out.)
// The probe keeps a view of name: name outlives it.
class IndexNameProbe {
 public:
  static constexpr size_t kGroup = 8;  // entries that AnyMayMatch tests at once

  explicit IndexNameProbe(const std::string& name);

  bool MayMatch(const uint8_t* entry) const { return (Head(entry) & mask_) == want_; }

  // How many bytes from the head's start the name decides whole (8, 4 or 0, for a name of at
  // least seven characters, at least three, or fewer or one that fills the room): a test of
  // that many bytes against Wanted() needs no mask.
  size_t WholeBytes() const;
  // The wanted bytes of the head's first sizeof(Word) as a Word loaded from an entry holds them.
  template <typename Word>
  Word Wanted() const {
    return First<Word>(want_);
  }

  // Whether any of the kGroup entries from group may match: with SSE2 where the build has it,
  // else AnyMayMatchScalar. Both forms are built wherever SSE2 is, and give the same answers.
  bool AnyMayMatch(const uint8_t* group) const;
  bool AnyMayMatchScalar(const uint8_t* group) const;

  // The stored name's length first, then its bytes, in place: no text is built per entry.
  bool Matches(const uint8_t* entry) const;

 private:
  // The first sizeof(Word) bytes of v as it is stored.
  template <typename Word>
  static Word First(const uint64_t& v) {
    Word w;
    std::memcpy(&w, &v, sizeof w);
    return w;
  }

  static uint64_t Head(const uint8_t* entry) {
    uint64_t head;
    std::memcpy(&head, entry + kIndexNameAt, sizeof head);
    return head;
  }

  std::string_view name_;
  uint64_t want_ = 0;
  uint64_t mask_ = 0;
};

// The first of count entries at block that matches, or count.
size_t FirstIndexMatch(const IndexNameProbe& probe, const uint8_t* block, size_t count);
