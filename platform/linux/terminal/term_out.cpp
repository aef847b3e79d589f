// The sysop's terminal written without blocking (see term_out.h).
#include "platform/linux/terminal/term_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/base/loop.h"
#include "platform/linux/base/out_queue.h"
#include "platform/linux/base/signals.h"

namespace plat::linux_platform {

namespace {

constexpr int kStuckMs = 500;  // WriteFully on a terminal that takes nothing

struct TermOut {
  int fd = -1;                  // where the screen or the plain text is written
  int fd_for = -1;              // the standard descriptor (1 or 2) that fd stands for
  bool own_fd = false;          // fd was opened here
  bool failed = false;          // a write failed since the screen last asked
  OutQueue out{kTermOutBound};  // written, not yet taken by the terminal
};
TermOut g;

// A descriptor of our own on the terminal behind fd, in non-blocking mode (opened afresh, so
// that the mode does not reach the shell's descriptor); -1 when fd is no terminal or it fails.
int OpenNonBlocking(int fd) {
  if (!isatty(fd)) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) {
    char name[256];
    if (ttyname_r(fd, name, sizeof name) == 0)
      own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  return own;
}

long WriteSome(int fd, const char* bytes, size_t len) {
  for (;;) {
    ssize_t n = write(fd, bytes, len);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR && !HangupSignalled()) continue;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return OutQueue::kBlocked;
    return OutQueue::kFailed;
  }
}

// Writes what the terminal takes now; true when nothing is left. A terminal that is gone takes
// everything (it is dropped).
bool Push() {
  if (g.out.Send(g.fd, WriteSome) == OutQueue::kFailed) g.failed = true;  // shows what, unknown
  return g.out.empty();
}

// Waits up to max_ms for the terminal to take what is left.
void PushWithin(int max_ms) {
  const int64_t until = MonotonicMs() + max_ms;
  while (!Push()) {
    const int64_t left = until - MonotonicMs();
    if (left <= 0) break;
    LoopWaitFd(g.fd, kLoopOut, static_cast<int>(left));
  }
}

}  // namespace

void TermOutTarget(int std_fd, int wait_ms) {
  if (g.fd_for == std_fd) return;
  if (g.fd >= 0) {
    PushWithin(wait_ms);
    g.out.Clear();
    if (g.own_fd) close(g.fd);
  }
  g.fd = OpenNonBlocking(std_fd);
  g.own_fd = g.fd >= 0;
  if (g.fd < 0) g.fd = std_fd;  // a pipe or a file: written as it is
  g.fd_for = std_fd;
}

bool TermOutSend(std::string_view data) {
  if (g.fd < 0 || data.empty()) return true;
  if (!g.out.Add(data)) return false;
  Push();
  return true;
}

bool TermOutPush() {
  return Push();
}

void TermOutPushWithin(int max_ms) {
  PushWithin(max_ms);
}

bool TermOutTakeFailure() {
  const bool failed = g.failed;
  g.failed = false;
  return failed;
}

void TermOutDiscard() {
  g.out.Clear();
}

int TermOutFd() {
  return g.fd;
}

int TermOutPendingFd() {
  return g.out.empty() ? -1 : g.fd;
}

bool WriteFully(int fd, std::string_view data) {
  const int own = OpenNonBlocking(fd);
  const int to = own >= 0 ? own : fd;
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(to, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR && !HangupSignalled()) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      LoopFd room{to, kLoopOut, 0};
      if (LoopWaitFds(&room, 1, own >= 0 ? kStuckMs : 1000) == 0 && own >= 0) {
        ok = false;  // a terminal that takes nothing
        break;
      }
    } else {
      ok = false;
      break;
    }
  }
  if (own >= 0) close(own);
  return ok;
}

}  // namespace plat::linux_platform
