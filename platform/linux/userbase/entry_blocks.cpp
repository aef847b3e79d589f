#include "platform/linux/userbase/entry_blocks.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace plat::userbases {

namespace {

constexpr size_t kPage = 4096;
// Room before the block for the carried bytes of a cut entry.
constexpr size_t kPorch = EntryBlocks::kMaxEntry;
static_assert(kPorch % kPage == 0);
// Bytes read at once: the fewer reads the better, while the block stays in the core's cache for
// the scan that follows; within the lookup's memory budget.
constexpr size_t kBlock = 256 * 1024;

// One buffer is kept between scans (a fresh one of this size would be faulted in page by page
// on every lookup); a scan that finds it taken makes its own.
char* g_spare = nullptr;

char* TakeBuffer() {
  if (char* b = std::exchange(g_spare, nullptr)) return b;
  void* b = std::aligned_alloc(kPage, kPorch + kBlock);
  if (b == nullptr) throw std::bad_alloc();
  return static_cast<char*>(b);
}

void GiveBack(char* b) {
  if (g_spare == nullptr) {
    g_spare = b;
  } else {
    std::free(b);
  }
}

}  // namespace

EntryBlocks::EntryBlocks(RecordFile* file, size_t entry, uint64_t size)
    : file_(file), entry_(entry), size_(size), buffer_(TakeBuffer()) {}

EntryBlocks::~EntryBlocks() {
  GiveBack(buffer_);
}

bool EntryBlocks::Next(UserBaseError* error) {
  char* const block = buffer_ + kPorch;
  first_ += count_;
  while (pos_ < size_) {
    // The cut entry at the previous block's end goes just before this one.
    if (carry_ > 0) std::memmove(block - carry_, entries_ + count_ * entry_, carry_);
    const uint64_t left = size_ - pos_;
    size_t got = 0;
    if (!file_->ReadSome(pos_, block, left < kBlock ? static_cast<size_t>(left) : kBlock, &got,
                         error)) {
      failed_ = true;
      count_ = 0;
      return false;
    }
    if (got == 0) break;  // the file ends sooner now
    pos_ += got;
    const size_t bytes = carry_ + got;
    entries_ = block - carry_;
    count_ = bytes / entry_;
    carry_ = bytes - count_ * entry_;
    if (count_ > 0) return true;
  }
  count_ = 0;
  return false;
}

}  // namespace plat::userbases
