// A bounded queue of output (see out_queue.h).
#include "platform/linux/base/out_queue.h"

#include "platform/linux/base/loop.h"

namespace plat::linux_platform {

bool OutQueue::Add(std::string_view data) {
  if (data.empty()) return true;
  if (bytes_ + data.size() > bound_) {
    dropped_ = true;
    return false;
  }
  if (bytes_ == 0) progress_ms_ = MonotonicMs();
  if (pieces_.size() > 1 || (pieces_.size() == 1 && first_off_ == 0)) {
    pieces_.back().append(data);
  } else {
    pieces_.emplace_back(data);
  }
  bytes_ += data.size();
  return true;
}

void OutQueue::DropUnbegun() {
  while (pieces_.size() > (first_off_ > 0 ? 1u : 0u)) {
    bytes_ -= pieces_.back().size();
    pieces_.pop_back();
  }
  dropped_ = true;
}

void OutQueue::Clear() {
  pieces_.clear();
  first_off_ = 0;
  bytes_ = 0;
}

long OutQueue::Send(int fd, WriteFn write) {
  while (!pieces_.empty()) {
    const std::string& p = pieces_.front();
    const long n = write(fd, p.data() + first_off_, p.size() - first_off_);
    if (n == kBlocked) return kBlocked;
    if (n < 0) {
      Clear();
      return kFailed;
    }
    progress_ms_ = MonotonicMs();
    first_off_ += static_cast<size_t>(n);
    bytes_ -= static_cast<size_t>(n);
    if (first_off_ == p.size()) {
      pieces_.pop_front();
      first_off_ = 0;
    }
  }
  return kDrained;
}

bool OutQueue::TakeDropped() {
  const bool d = dropped_;
  dropped_ = false;
  return d;
}

}  // namespace plat::linux_platform
