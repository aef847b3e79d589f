// The keys waiting to be read, in the PC's form (an extended key is 0 and its scan code),
// within a fixed bound: a ring, each key put and taken in constant time. What does not fit is
// dropped, an extended key whole, so that a key read never pairs a 0 with the wrong code. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plat::linux_platform {

class KeyQueue {
 public:
  explicit KeyQueue(size_t bound) : ring_(bound) {}

  // Adds keys, oldest first; a 0 at the very end (half an extended key) is no key. False when
  // a key did not fit: it and the keys after it were dropped.
  bool Put(std::string_view keys);
  // A byte of its own (the door's own filler after a hang-up): false when it did not fit.
  bool PutByte(uint8_t b);
  bool Empty() const { return count_ == 0; }
  size_t Size() const { return count_; }
  // The oldest byte (0 when empty).
  uint8_t Take();
  void Clear() { head_ = count_ = 0; }

 private:
  void Push(char c);
  std::vector<char> ring_;
  size_t head_ = 0, count_ = 0;
};

}  // namespace plat::linux_platform
