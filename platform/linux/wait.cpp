// The clocks and the wait (see wait.h).
#include "platform/linux/wait.h"

#include <poll.h>

#include <algorithm>
#include <ctime>

#include "platform/linux/screen.h"
#include "platform/linux/signals.h"
#include "platform/linux/watch_server.h"

namespace plat::linux_platform {

namespace {

// Indexed by bit: the keyboard, then the line.
const WaitSource* g_sources[2] = {nullptr, nullptr};

int Shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

void SetWaitSource(WaitOn which, const WaitSource* source) {
  if (which == kWaitKeys) g_sources[0] = source;
  if (which == kWaitLine) g_sources[1] = source;
}

int BeforeWait() {
  // The line first: a caller typing fast gets each echo without waiting for the sysop's
  // screen, which follows within a frame.
  for (const WaitSource* s : g_sources) {
    if (s != nullptr && s->before_wait != nullptr) s->before_wait();
  }
  return ScreenBeforeWait();
}

void Wait(int max_ms, unsigned on) {
  int timeout = Shorter(max_ms, BeforeWait());
  pollfd fds[6 + kWatchPollMax];
  const WaitSource* polled[6 + kWatchPollMax] = {};
  const WaitSource* sending[6 + kWatchPollMax] = {};
  nfds_t n = 0;
  if (WakeFd() >= 0) fds[n++] = pollfd{WakeFd(), POLLIN, 0};
  // The node's watch sockets are served in every wait, a delay's too.
  const nfds_t watch_at = n;
  const int watch_n = WatchPollFds(fds + n);
  n += static_cast<nfds_t>(watch_n);
  // So is the sysop's terminal while it has not taken all that was written to it.
  const nfds_t screen_at = n;
  const int screen_fd = ScreenPollFd();
  if (screen_fd >= 0) fds[n++] = pollfd{screen_fd, POLLOUT, 0};
  if (on != kWaitNone && NoteHangup()) return;
  // The keyboard is read in every wait, so that a Ctrl-C typed is noted at once; keys it was
  // not asked for stay in the type-ahead for the door's later reads.
  const WaitSource* keys_unasked = (on & kWaitKeys) == 0 ? g_sources[0] : nullptr;
  for (unsigned bit = 0; bit < 2; ++bit) {
    const WaitSource* s = g_sources[bit];
    if (s == nullptr) continue;
    if ((on & (1u << bit)) != 0) {
      // A line found gone (a failed send, the peer's end of stream) is not polled any more:
      // the wait returns so that the carrier watch sees the loss at once.
      if (s->ready()) return;
      timeout = Shorter(timeout, s->due_ms());
    } else if (s != keys_unasked) {
      continue;
    }
    int fd = s->fd();
    if (fd < 0) continue;
    polled[n] = s;
    fds[n++] = pollfd{fd, POLLIN, 0};
  }
  // Output still queued leaves as soon as there is room for it, whatever the wait is for.
  for (const WaitSource* s : g_sources) {
    int fd = s != nullptr && s->room_fd != nullptr ? s->room_fd() : -1;
    if (fd < 0) continue;
    timeout = Shorter(timeout, s->due_ms());
    sending[n] = s;
    fds[n++] = pollfd{fd, POLLOUT | POLLRDHUP, 0};
  }
  int r = poll(fds, n, timeout);
  if (r < 0 || (n > 0 && polled[0] == nullptr && (fds[0].revents & POLLIN))) DrainWake();
  if (r <= 0) return;
  if (watch_n > 0) WatchOnReady(fds + watch_at, watch_n);
  // What came is taken in at once: the door's next status call finds it waiting.
  for (nfds_t i = 0; i < n; ++i) {
    if (polled[i] != nullptr && fds[i].revents != 0) polled[i]->take();
    if (sending[i] != nullptr && fds[i].revents != 0) sending[i]->before_wait();
  }
  // (keys typed at a watcher are taken by the keyboard's pump)
  if (keys_unasked != nullptr && watch_n > 0) keys_unasked->take();
  if (screen_fd >= 0 && fds[screen_at].revents != 0) ScreenWritable();
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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
// a delay. After a hang-up nothing is worth waiting for: the door goes on to end the call.
void DelayOp(uint32_t ms) {
  const int64_t until = MonotonicMs() + ms;
  for (;;) {
    if (NoteHangup() || Active().break_pending()) return;
    int64_t left = until - MonotonicMs();
    if (left <= 0) {
      BeforeWait();
      return;
    }
    Wait(static_cast<int>(std::min<int64_t>(left, 60000)), kWaitNone);
  }
}

void ReleaseTimeSliceOp(int32_t max_ms) {
  Wait(std::max<int32_t>(max_ms, 0), kWaitKeys | kWaitLine);
  NoteHangup();
}

}  // namespace plat::linux_platform
