// The line's stall and drain rule, pure (the driver's queues, serial_queue.cpp, are the I/O
// around it): a caller who takes no output for kStallLimitMs has lost the line, and a wait
// for room ends when the queue is down to its level, gives up at the caller's time, and
// sleeps no longer than the next of these (and a second, so that it looks again).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::serial {

// A caller who takes no output for this long is treated as a lost carrier: the door's
// inactivity limit, which it cannot enforce while it waits for room to send.
constexpr int64_t kStallLimitMs = 180000;
constexpr int kDrainLookMs = 1000;  // the longest sleep of a wait for room

// Output queued since progress_ms (when the line last took some, or the queue last became
// non-empty) and not taken by now: the line is lost.
bool Stalled(int64_t now, size_t queued, int64_t progress_ms);

enum class DrainStep { kDone, kGiveUp, kWait };
struct DrainChoice {
  DrainStep step = DrainStep::kWait;
  int wait_ms = 0;  // for kWait
};
// The next step of a wait until at most level bytes are queued; give_up_at is when the
// caller's time is up (0: at no set time).
DrainChoice DrainNext(int64_t now, size_t queued, size_t level, int64_t progress_ms,
                      int64_t give_up_at);

}  // namespace plat::serial
