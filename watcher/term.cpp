#include "watcher/term.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/base/deadline_io.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/base/out_queue.h"
#include "platform/linux/base/raw_terminal.h"
#include "platform/linux/base/signals.h"

namespace watcher {

using namespace plat::linux_platform;

namespace {

struct Term {
  int out_fd = 1;  // where output goes: our own descriptor on the terminal, or 1
  int keys = -1;   // the raw terminal's slot, -1 when standard input is none
  OutQueue out{kTermBound};
  LoopSource out_source, keys_source;
  void (*on_keys)(std::string_view) = nullptr;
};
Term g;

long WriteSome(int fd, const char* bytes, size_t len) {
  for (;;) {
    const ssize_t n = write(fd, bytes, len);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) return OutQueue::kBlocked;  // a signal: the loop looks again
    if (n < 0 && errno == EAGAIN) return OutQueue::kBlocked;
    return OutQueue::kFailed;
  }
}

bool OutBeforeSleep(LoopSource* self, unsigned) {
  g.out.Send(g.out_fd, WriteSome);
  self->want = g.out.empty() ? 0u : unsigned{kLoopOut};
  return false;
}

void OutReady(LoopSource*, unsigned) {
  g.out.Send(g.out_fd, WriteSome);
}

void KeysReady(LoopSource* self, unsigned got) {
  char buf[4096];
  const ssize_t n = read(self->fd, buf, sizeof buf);
  if (n > 0) return g.on_keys(std::string_view(buf, static_cast<size_t>(n)));
  if (n < 0 && (errno == EAGAIN || errno == EINTR) && (got & kLoopHangUp) == 0) return;
  self->want = 0;  // no more keys: the watch goes on
  g.on_keys({});
}

// In a fault's or a stop's handler, before the terminal's settings are put back: the colours
// and the cursor as a shell expects them (async-signal-safe).
void ResetInHandler() {
  static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
  ssize_t r = write(g.out_fd, kReset, sizeof kReset - 1);
  static_cast<void>(r);
}

}  // namespace

void TermTake(void (*on_keys)(std::string_view typed)) {
  g.on_keys = on_keys;
  g.out_fd = IoOwnNonBlocking(1);  // (the shell's descriptor keeps its mode)
  if (g.out_fd < 0) g.out_fd = 1;
  SignalActions actions;
  actions.reset_in_handler = ResetInHandler;
  SetSignalActions(actions);
  InstallSignals();
  g.out_source.fd = g.out_fd;
  g.out_source.before_sleep = OutBeforeSleep;
  g.out_source.ready = OutReady;
  g.out_source.rank = kRankScreen;
  LoopAdd(&g.out_source);
  if (isatty(0) != 0) g.keys = TerminalTakeRaw(0, RawUse::kScreen);
  if (g.keys >= 0) {
    g.keys_source.fd = 0;
    g.keys_source.want = kLoopIn;
    g.keys_source.ready = KeysReady;
    g.keys_source.rank = kRankKeys;
    LoopAdd(&g.keys_source);
  }
}

bool TermWrite(std::string_view bytes) {
  if (g.out.Add(bytes)) return true;
  g.out.DropUnbegun();
  g.out.Add(bytes);  // (room enough now but for a piece the terminal has begun to take)
  return false;
}

bool TermIdle() {
  return g.out.empty();
}

void TermDrain(int64_t deadline) {
  while (g.out.Send(g.out_fd, WriteSome) == OutQueue::kBlocked && MonotonicMs() < deadline)
    LoopWaitUntil(g.out_fd, kLoopOut, deadline);
  g.out.Clear();
}

void TermPutBack() {
  LoopRemove(&g.keys_source);
  TerminalPutBack(g.keys, true);
  g.keys = -1;
}

}  // namespace watcher
