// Bounded waits and writes (see deadline_io.h). The one user of poll() beside the event loop.
#include "platform/linux/base/deadline_io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/linux/base/poll_events.h"

namespace plat::linux_platform {

namespace {

constexpr int kMostPolled = 64;

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

int IoWaitFds(LoopFd* fds, int n, int64_t deadline) {
  pollfd p[kMostPolled];
  n = std::min(n, kMostPolled);
  for (int i = 0; i < n; ++i) {
    p[i] = pollfd{fds[i].fd, PollEvents(fds[i].want), 0};
    fds[i].got = 0;
  }
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    const int timeout =
        left <= 0 || LoopInterrupted() ? 0 : static_cast<int>(std::min<int64_t>(left, INT_MAX));
    const int r = poll(p, static_cast<nfds_t>(n), timeout);
    if (r > 0) {
      for (int i = 0; i < n; ++i) fds[i].got = PollGot(p[i].revents);
    }
    if (r >= 0) return r;
    if (errno != EINTR) return -1;
    // A signal: the wait goes on to the same deadline unless it was an interrupt.
  }
}

unsigned IoWaitFd(int fd, unsigned want, int64_t deadline) {
  LoopFd one{fd, want, 0};
  IoWaitFds(&one, 1, deadline);
  return one.got;
}

IoEnd IoWriteAll(int fd, std::string_view data, int64_t deadline, size_t* written) {
  if (written != nullptr) *written = 0;
  if (fd < 0) return IoEnd::kFailed;
  const bool socket = IsSocket(fd);
  size_t done = 0;
  IoEnd end = IoEnd::kDone;
  while (done < data.size()) {
    const char* p = data.data() + done;
    const size_t len = data.size() - done;
    const ssize_t n = socket ? send(fd, p, len, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, p, len);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (LoopInterrupted()) {
        end = IoEnd::kLate;
        break;
      }
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if ((IoWaitFd(fd, kLoopOut, deadline) & (kLoopOut | kLoopHangUp)) == 0) {
        end = IoEnd::kLate;
        break;
      }
    } else {
      end = IoEnd::kFailed;
      break;
    }
  }
  if (written != nullptr) *written = done;
  return end;
}

int IoOwnNonBlocking(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return -1;
  const bool terminal = isatty(fd) != 0;
  if (!terminal && !S_ISFIFO(st.st_mode)) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0 && terminal) {
    char name[256];
    if (ttyname_r(fd, name, sizeof name) == 0)
      own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  return own;
}

}  // namespace plat::linux_platform
