// Opening the caller's line: the transport a FOSSIL_COM<n> value names (stdio, fd:N,
// tcp:HOST:PORT, a device path) reached and handed to the line (line.cpp). A line is a socket,
// a terminal, a pipe or a character device; a regular file or a directory is none. A failure
// says why, in the system's words where the system refused. A host name is looked up within
// the connect's bound, and a hang-up signal is acted on at once (resolve.h).
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/line.h"
#include "platform/linux/line_setting.h"
#include "platform/linux/resolve.h"
#include "platform/linux/serial.h"
#include "platform/linux/wait.h"

namespace plat::serial {

namespace {

constexpr int kConnectTimeoutMs = 10000;  // the name looked up and the connection made
constexpr int kSliceMs = 200;             // longest wait before the hang-up flag is looked at again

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

// Waits for a non-blocking connect until the deadline, giving up on a hang-up signal. 0 or
// the connection's error number.
int Connected(int fd, int64_t deadline) {
  for (int64_t left = LeftMs(deadline); left > 0; left = LeftMs(deadline)) {
    // A hang-up while connecting: the driver's carrier is gone, the caller with it.
    if (LineDropped()) return EINTR;
    pollfd p = {fd, POLLOUT, 0};
    int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kSliceMs)));
    if (r < 0 && errno != EINTR) return errno;
    if (r > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
      return err;
    }
  }
  return ETIMEDOUT;
}

int ConnectTcp(const std::string& host, int port, std::string* reason) {
  const int64_t deadline = linux_platform::MonotonicMs() + kConnectTimeoutMs;
  addrinfo* found = nullptr;
  if (ResolveWithin(host, std::to_string(port), deadline, &found, reason) != 0) return -1;
  int fd = -1, err = 0;
  for (addrinfo* ai = found; ai && fd < 0 && !LineDropped(); ai = ai->ai_next) {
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
    *reason = LineDropped() ? "hung up while connecting" : std::strerror(err);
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
