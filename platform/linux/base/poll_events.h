// The loop's events (LoopEvent, loop.h) in the form the system's poll takes, for the two places
// that poll: the event loop and the bounded waits (deadline_io.h).
#pragma once

#include <poll.h>

#include "platform/linux/base/loop_events.h"

namespace plat::linux_platform {

inline short PollEvents(unsigned want) {
  short e = 0;
  if (want & kLoopIn) e |= POLLIN;
  if (want & kLoopOut) e |= POLLOUT;
  if (want & kLoopPeerEnd) e |= POLLRDHUP;
  return e;
}

inline unsigned PollGot(short revents) {
  unsigned got = 0;
  if (revents & POLLIN) got |= kLoopIn;
  if (revents & POLLOUT) got |= kLoopOut;
  if (revents & POLLRDHUP) got |= kLoopPeerEnd;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) got |= kLoopHangUp;
  return got;
}

}  // namespace plat::linux_platform
