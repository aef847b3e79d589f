// A name index read from its start in large blocks, at offsets and into a buffer that are
// both page-aligned (the kernel's copy out of the page cache is fastest so: a quarter faster
// than blocks of whole entries on the machines measured), handed out as runs of whole
// entries. An entry cut by a block's end is carried over to the next block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/linux/userbase/record_file.h"

namespace plat::userbases {

class EntryBlocks {
 public:
  // The first size bytes of file (its size as the scan starts), in entries of entry bytes
  // (at most kMaxEntry).
  EntryBlocks(RecordFile* file, size_t entry, uint64_t size);
  ~EntryBlocks();
  EntryBlocks(const EntryBlocks&) = delete;
  EntryBlocks& operator=(const EntryBlocks&) = delete;

  static constexpr size_t kMaxEntry = 4096;

  // The next run of whole entries: false at the end (the file may end sooner than size, as
  // the board rewrites it) or on a failure, with *error and failed().
  bool Next(UserBaseError* error);
  bool failed() const { return failed_; }

  const char* entries() const { return entries_; }
  size_t count() const { return count_; }
  // The index from 0 of the run's first entry in the file.
  uint64_t first() const { return first_; }

  // At the end: the bytes read in all, and those of a last entry cut short (0 when none).
  uint64_t bytes_read() const { return pos_; }
  size_t cut() const { return carry_; }

 private:
  RecordFile* file_;
  size_t entry_;
  uint64_t size_;
  char* buffer_;
  uint64_t pos_ = 0;
  const char* entries_ = nullptr;
  size_t count_ = 0;
  uint64_t first_ = 0;
  size_t carry_ = 0;
  bool failed_ = false;
};

}  // namespace plat::userbases
