// Bounded waits and writes outside the event loop's sources: the sysop's terminal drained, the
// line's last output at the end of the call, the watchers' goodbye, a look for a hang-up, and
// the writes to standard error. Every call takes an absolute deadline on the monotonic clock
// (MonotonicMs): a signal wakes it but moves no deadline. A wait also ends at once on
// LoopInterrupted() (a hang-up signal, a Ctrl-Break). A deadline already passed is a look:
// it looks once, interrupted or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/base/loop.h"

namespace plat::linux_platform {

// A deadline that has passed: the call looks once and does not wait.
constexpr int64_t kIoLookOnly = 0;

// Waits for a few descriptors (LoopFd: what each wants, the LoopEvent bits each got) until
// deadline. The number with something, 0 at the deadline or on an interrupt, -1 on an error.
int IoWaitFds(LoopFd* fds, int n, int64_t deadline);
// The same for one descriptor: the bits found, 0 when none.
unsigned IoWaitFd(int fd, unsigned want, int64_t deadline);

// How a write ended.
enum class IoEnd {
  kDone,    // all of it was written
  kLate,    // the deadline passed or an interrupt came with some left
  kFailed,  // fd is gone (or was never open)
};
// Writes data to fd until all of it is taken or the deadline: a socket is sent without
// blocking, a descriptor that blocks should be one of IoOwnNonBlocking's. *written (may be
// null) is set to the bytes taken.
IoEnd IoWriteAll(int fd, std::string_view data, int64_t deadline, size_t* written = nullptr);

// A descriptor of our own for writing to what fd leads to, in non-blocking mode (opened
// afresh, so that the mode does not reach whoever shares fd): for a terminal or a pipe; -1
// for anything else or when it cannot be opened.
int IoOwnNonBlocking(int fd);

}  // namespace plat::linux_platform
