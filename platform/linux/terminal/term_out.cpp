// The sysop's terminal written without blocking (see term_out.h).
#include "platform/linux/terminal/term_out.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/base/deadline_io.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/base/out_queue.h"
#include "platform/linux/base/signals.h"

namespace plat::linux_platform {

namespace {

struct TermOut {
  int fd = -1;                  // where the screen or the plain text is written
  int fd_for = -1;              // the standard descriptor (1 or 2) that fd stands for
  bool own_fd = false;          // fd was opened here
  bool socket = false;          // fd is a socket (the journal's): sent without blocking
  bool failed = false;          // a write failed since the screen last asked
  OutQueue out{kTermOutBound};  // written, not yet taken by the terminal
};
TermOut g;

long WriteSome(int fd, const char* bytes, size_t len) {
  for (;;) {
    ssize_t n =
        g.socket ? send(fd, bytes, len, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, bytes, len);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR && !HangupSignalled()) continue;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return OutQueue::kBlocked;
    return OutQueue::kFailed;
  }
}

}  // namespace

// Writes what the terminal takes now; true when nothing is left. A terminal that is gone takes
// everything (it is dropped).
bool TermOutPush() {
  if (g.out.Send(g.fd, WriteSome) == OutQueue::kFailed) g.failed = true;  // shows what, unknown
  return g.out.empty();
}

// Waits up to max_ms for the terminal to take what is left (an interrupt ends the wait).
void TermOutPushWithin(int max_ms) {
  const int64_t until = MonotonicMs() + max_ms;
  while (!TermOutPush() && MonotonicMs() < until && !LoopInterrupted())
    IoWaitFd(g.fd, kLoopOut, until);
}

void TermOutTarget(int std_fd, int wait_ms) {
  if (g.fd_for == std_fd) return;
  if (g.fd >= 0) {
    TermOutPushWithin(wait_ms);
    g.out.Clear();
    if (g.own_fd) close(g.fd);
  }
  g.fd = IoOwnNonBlocking(std_fd);
  g.own_fd = g.fd >= 0;
  if (g.fd < 0) g.fd = std_fd;  // a file or a socket: written as it is
  struct stat st {};
  g.socket = fstat(g.fd, &st) == 0 && S_ISSOCK(st.st_mode);
  g.fd_for = std_fd;
}

bool TermOutSend(std::string_view data) {
  if (g.fd < 0 || data.empty()) return true;
  if (!g.out.Add(data)) return false;
  TermOutPush();
  return true;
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

}  // namespace plat::linux_platform
