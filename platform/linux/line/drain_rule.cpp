#include "platform/linux/line/drain_rule.h"

#include <algorithm>

namespace plat::serial {

bool Stalled(int64_t now, size_t queued, int64_t progress_ms) {
  return queued > 0 && now - progress_ms >= kStallLimitMs;
}

DrainChoice DrainNext(int64_t now, size_t queued, size_t level, int64_t progress_ms,
                      int64_t give_up_at) {
  DrainChoice c;
  if (queued <= level) {
    c.step = DrainStep::kDone;
    return c;
  }
  // The caller's time is up: the door acts on it, as it would at the stall limit.
  if (give_up_at != 0 && now >= give_up_at) {
    c.step = DrainStep::kGiveUp;
    return c;
  }
  int64_t left = progress_ms + kStallLimitMs - now;
  if (give_up_at != 0) left = std::min(left, give_up_at - now);
  c.wait_ms = static_cast<int>(std::clamp<int64_t>(left, 0, kDrainLookMs));
  return c;
}

}  // namespace plat::serial
