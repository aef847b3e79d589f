// Opening the caller's line (see line.h): the transport a FOSSIL_COM<n> value names (stdio, fd:N,
// tcp:HOST:PORT, a device path) reached and handed to the line (line.cpp). A line is a socket,
// a terminal, a pipe or a character device; a regular file or a directory is none. A failure
// says why, in the system's words where the system refused. A host name is looked up within
// the connect's bound; both wait in the event loop, so that a hang-up signal or a Ctrl-Break
// ends them at once (resolve.h).
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "codec/line_setting.h"
#include "platform/linux/base/carrier.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/line/line.h"
#include "platform/linux/line/resolve.h"

namespace plat::serial {

namespace {

constexpr int kConnectTimeoutMs = 10000;  // the name looked up and the connection made

const char kNoLineKind[] = "not a socket, terminal, pipe or character device";

// Whether fd can carry a call; *reason says why not.
bool LineKind(int fd, std::string* reason) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  if (S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
  *reason = kNoLineKind;
  return false;
}

// Waits for a non-blocking connect until the deadline, in the event loop: a hang-up signal or
// a Ctrl-Break ends the wait at once. 0 or the connection's error number.
int Connected(int fd, int64_t deadline) {
  const int r = linux_platform::LoopWaitUntil(fd, linux_platform::kLoopOut, deadline);
  if (r < 0) return EINTR;
  if (r == 0) return ETIMEDOUT;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

int ConnectTcp(const std::string& host, int port, std::string* reason) {
  const int64_t deadline = linux_platform::MonotonicMs() + kConnectTimeoutMs;
  addrinfo* found = nullptr;
  if (ResolveWithin(host, std::to_string(port), deadline, &found, reason) != 0) return -1;
  int fd = -1, err = 0;
  for (addrinfo* ai = found; ai && fd < 0 && !linux_platform::LoopInterrupted(); ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    err = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) err = Connected(fd, deadline);
    if (err != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    *reason = LineDropped()                       ? "hung up while connecting"
              : linux_platform::LoopInterrupted() ? "interrupted while connecting"
                                                  : std::strerror(err);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A device path: stat first, so that a regular file is never opened for writing at all.
int OpenDevice(const std::string& path, std::string* reason) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
    *reason = kNoLineKind;
    return -1;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  if (!LineKind(fd, reason)) {  // replaced since the look
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool LineOpen(const LineSetting& setting, const char** kind, std::string* reason, LineFds* fds) {
  LineFds t;
  switch (setting.form) {
    case LineForm::kStdio:
      if (!LineKind(STDIN_FILENO, reason) || !LineKind(STDOUT_FILENO, reason)) return false;
      t.in_fd = STDIN_FILENO;
      t.out_fd = STDOUT_FILENO;
      *kind = "stdio";
      break;
    case LineForm::kDescriptor:
      if (fcntl(setting.fd, F_GETFD) < 0) {
        *reason = std::strerror(errno);
        return false;
      }
      if (!LineKind(setting.fd, reason)) return false;
      t.in_fd = t.out_fd = setting.fd;
      t.close_fd = true;
      *kind = "fd";
      break;
    case LineForm::kTcp:
      t.in_fd = t.out_fd = ConnectTcp(setting.host, setting.port, reason);
      if (t.in_fd < 0) return false;
      t.close_fd = t.nonblocking = true;
      *kind = "TCP";
      break;
    case LineForm::kDevice:
      t.in_fd = t.out_fd = OpenDevice(setting.path, reason);
      if (t.in_fd < 0) return false;
      t.close_fd = t.nonblocking = true;
      *kind = isatty(t.in_fd) ? "tty" : "device";
      break;
    case LineForm::kNone:
      *reason = setting.error;
      return false;
  }
  LineAttach(t);
  *fds = t;
  return true;
}

}  // namespace plat::serial
