// The table's clock and wait services (see clock.h).
#include "platform/linux/base/clock.h"

#include <algorithm>
#include <ctime>

#include "platform/linux/base/signals.h"

namespace plat::linux_platform {

DosDateTime LocalTimeOp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  DosDateTime d;
  d.year = static_cast<uint16_t>(t.tm_year + 1900);
  d.month = static_cast<uint8_t>(t.tm_mon + 1);
  d.day = static_cast<uint8_t>(t.tm_mday);
  d.hour = static_cast<uint8_t>(t.tm_hour);
  d.minute = static_cast<uint8_t>(t.tm_min);
  d.second = static_cast<uint8_t>(std::min(t.tm_sec, 59));  // a leap second is not a DOS time
  d.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
  return d;
}

// Keys and the line are left for later: only a signal, a Ctrl-Break, a hang-up or the time ends
// a delay. After a hang-up nothing is worth waiting for: the door goes on to end the call. A
// delay that ends runs the hooks of a wait (what is queued is sent, the screen drawn when a
// frame is due, a hang-up noted by the wake source).
void DelayOp(uint32_t ms) {
  const int64_t until = MonotonicMs() + ms;
  for (;;) {
    const int64_t left = until - MonotonicMs();
    if (left <= 0 || HangupPending() || Active().break_pending()) {
      LoopBeforeSleep();
      return;
    }
    Wait(static_cast<int>(std::min<int64_t>(left, 60000)), kWaitNone);
  }
}

void ReleaseTimeSliceOp(int32_t max_ms) {
  Wait(std::max<int32_t>(max_ms, 0), kWaitKeys | kWaitLine);
}

}  // namespace plat::linux_platform
