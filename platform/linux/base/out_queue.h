// A bounded queue of output for a descriptor written without blocking: the bytes not taken yet,
// kept as the pieces they were queued in (so that a reader who stalls loses whole pieces only),
// the bound, a "dropped" mark that says what the reader shows is behind (a redraw is due), and
// when the reader last took something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace plat::linux_platform {

class OutQueue {
 public:
  explicit OutQueue(size_t bound) : bound_(bound) {}

  // Queues data; false (nothing queued, the mark set) when it would pass the bound. Data
  // joins a piece no byte of which was taken yet, so that one write takes it all.
  bool Add(std::string_view data);
  // Drops the pieces the reader has not begun to take (the one begun stays, so the reader is
  // not left inside it), and sets the mark.
  void DropUnbegun();
  // Forgets everything queued (the mark stays).
  void Clear();

  // What a write does: the bytes taken (> 0), kBlocked (no room now) or kFailed (the reader
  // is gone).
  static constexpr long kBlocked = 0;
  static constexpr long kFailed = -1;
  static constexpr long kDrained = 1;
  using WriteFn = long (*)(int fd, const char* bytes, size_t len);
  // Writes what fd takes now: kDrained (the queue is empty), kBlocked (some is left) or
  // kFailed (the reader is gone; the queue is emptied).
  long Send(int fd, WriteFn write);

  bool empty() const { return bytes_ == 0; }
  size_t size() const { return bytes_; }
  // True once after output was dropped.
  bool TakeDropped();
  bool dropped() const { return dropped_; }
  // MonotonicMs() when the reader last took something, or the queue last became non-empty.
  int64_t progress_ms() const { return progress_ms_; }

 private:
  size_t bound_;
  std::deque<std::string> pieces_;
  size_t first_off_ = 0;  // bytes of the first piece already taken
  size_t bytes_ = 0;
  bool dropped_ = false;
  int64_t progress_ms_ = 0;
};

}  // namespace plat::linux_platform
