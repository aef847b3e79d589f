#include "platform/linux/terminal/refresh.h"

namespace plat::linux_platform {

FrameChoice FrameAtWait(int64_t now, bool dirty, int64_t last_wait_draw) {
  FrameChoice c;
  if (!dirty) return c;
  const int64_t since = now - last_wait_draw;
  if (since >= kFrameMs) {
    c.draw = true;
    return c;
  }
  c.due_ms = static_cast<int>(kFrameMs - since);
  return c;
}

bool DrawWhileStreaming(int64_t now, int64_t dirty_since) {
  return now - dirty_since >= kStreamDrawMs;
}

}  // namespace plat::linux_platform
