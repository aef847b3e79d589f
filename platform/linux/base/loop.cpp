// The event loop (see loop.h).
#include "platform/linux/base/loop.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/linux/base/poll_events.h"

namespace plat::linux_platform {

namespace {

constexpr int kMostPolled = 64;

std::vector<LoopSource*> g_sources;  // in rank order
// The sources a wait is handing its findings to (the polled, then the timed): one taken away
// meanwhile is nulled there. Waits within a hook stack up.
struct Dispatch {
  LoopSource* sources[2 * kMostPolled];
  int n = 0;
  Dispatch* outer = nullptr;
};
Dispatch* g_dispatch = nullptr;
bool (*g_interrupted)() = nullptr;

int Shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// True when a hook found something to act on at once.
bool RunHooks(unsigned asked) {
  // (a copy: a hook may add or take away sources)
  const std::vector<LoopSource*> sources = g_sources;
  for (LoopSource* s : sources) {
    if (std::find(g_sources.begin(), g_sources.end(), s) == g_sources.end()) continue;  // gone
    if (s->before_sleep != nullptr && s->before_sleep(s, asked)) return true;
  }
  return false;
}

}  // namespace

void LoopAdd(LoopSource* s) {
  if (std::find(g_sources.begin(), g_sources.end(), s) != g_sources.end()) return;
  auto at =
      std::upper_bound(g_sources.begin(), g_sources.end(), s,
                       [](const LoopSource* a, const LoopSource* b) { return a->rank < b->rank; });
  g_sources.insert(at, s);
}

void LoopRemove(LoopSource* s) {
  std::erase(g_sources, s);
  for (Dispatch* d = g_dispatch; d != nullptr; d = d->outer) {
    for (int i = 0; i < d->n; ++i)
      if (d->sources[i] == s) d->sources[i] = nullptr;
  }
}

void Wait(int max_ms, unsigned asked) {
  if (RunHooks(asked)) return;
  pollfd fds[kMostPolled];
  Dispatch d;
  LoopSource** polled = d.sources;               // [0, n)
  LoopSource** timed = d.sources + kMostPolled;  // [0, timed_n)
  int n = 0, timed_n = 0;
  int timeout = max_ms;
  const int64_t now = MonotonicMs();
  for (LoopSource* s : g_sources) {
    if (s->fd >= 0 && s->want != 0 && n < kMostPolled) {
      polled[n] = s;
      fds[n++] = pollfd{s->fd, PollEvents(s->want), 0};
    }
    if (s->due >= 0 && timed_n < kMostPolled) {
      timed[timed_n++] = s;
      timeout = Shorter(timeout, static_cast<int>(std::clamp<int64_t>(s->due - now, 0, 60000)));
    }
  }
  for (int i = n; i < kMostPolled; ++i) polled[i] = nullptr;
  d.n = kMostPolled + timed_n;
  const int r = poll(fds, static_cast<nfds_t>(n), timeout);
  const int64_t after = MonotonicMs();
  d.outer = g_dispatch;
  g_dispatch = &d;
  if (r > 0) {
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0 || polled[i] == nullptr || polled[i]->ready == nullptr) continue;
      polled[i]->ready(polled[i], PollGot(fds[i].revents));
    }
  }
  // A source due by now is told so, unless the wait was cut short before (a signal).
  for (int i = 0; i < timed_n; ++i) {
    LoopSource* s = timed[i];
    if (s != nullptr && s->ready != nullptr && s->due >= 0 && s->due <= after)
      s->ready(s, kLoopDue);
  }
  g_dispatch = d.outer;
}

int LoopWaitUntil(int fd, unsigned want, int64_t deadline) {
  bool found = false;
  LoopSource one;
  one.fd = fd;
  one.want = want;
  one.data = &found;
  one.ready = [](LoopSource* self, unsigned got) {
    if (got != kLoopDue) *static_cast<bool*>(self->data) = true;
  };
  LoopAdd(&one);
  int result = 0;
  for (;;) {
    if (found) {
      result = 1;
      break;
    }
    if (LoopInterrupted()) {
      result = -1;
      break;
    }
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    Wait(static_cast<int>(std::min<int64_t>(left, 60000)), kWaitNone);
  }
  LoopRemove(&one);
  return result;
}

void LoopBeforeSleep() {
  RunHooks(kWaitNone);
}

void LoopSetInterrupt(bool (*interrupted)()) {
  g_interrupted = interrupted;
}

bool LoopInterrupted() {
  return g_interrupted != nullptr && g_interrupted();
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace plat::linux_platform
