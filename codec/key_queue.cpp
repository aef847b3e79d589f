#include "codec/key_queue.h"

namespace plat::linux_platform {

void KeyQueue::Push(char c) {
  ring_[(head_ + count_) % ring_.size()] = c;
  ++count_;
}

bool KeyQueue::Put(std::string_view keys) {
  for (size_t i = 0; i < keys.size();) {
    const size_t len = keys[i] == '\0' ? 2 : 1;
    if (i + len > keys.size()) break;               // half an extended key: nothing
    if (ring_.size() - count_ < len) return false;  // this key and every later one dropped
    for (size_t k = 0; k < len; ++k) Push(keys[i + k]);
    i += len;
  }
  return true;
}

bool KeyQueue::PutByte(uint8_t b) {
  if (count_ == ring_.size()) return false;
  Push(static_cast<char>(b));
  return true;
}

uint8_t KeyQueue::Take() {
  if (count_ == 0) return 0;
  const auto b = static_cast<uint8_t>(ring_[head_]);
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return b;
}

}  // namespace plat::linux_platform
