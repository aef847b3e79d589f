// Opening the caller's line: the transport a FOSSIL_COM<n> value names (stdio, fd:N,
// tcp:HOST:PORT, a device path) reached and handed to the line (line.cpp). A line is a socket,
// a terminal, a pipe or a character device; a regular file or a directory is none. A failure
// says why, in the system's words where the system refused. A host name is looked up on a
// thread of its own while this one waits in slices, so a hang-up signal is acted on at once
// and a name service that never answers cannot hold the door past the connect's bound.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/linux/line.h"
#include "platform/linux/serial.h"
#include "platform/linux/wait.h"

namespace plat::serial {

namespace {

constexpr int kConnectTimeoutMs = 10000;  // the name looked up and the connection made
constexpr int kSliceMs = 200;             // longest wait before the hang-up flag is looked at again

const char kNoLineKind[] = "not a socket, terminal, pipe or character device";

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ParseDescriptor(const std::string& text, int* fd) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *fd = v;
  return true;
}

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

int64_t LeftMs(int64_t deadline) {
  return deadline - linux_platform::MonotonicMs();
}

// One name lookup on a thread of its own. Whoever comes second, the thread that finished or
// the caller that stopped waiting, frees the answer.
struct Lookup {
  std::mutex lock;
  bool done = false, abandoned = false;
  int rc = 0, err = 0;
  addrinfo* found = nullptr;
  int pipe_fd[2] = {-1, -1};  // the thread writes a byte when done

  ~Lookup() {
    if (found) freeaddrinfo(found);
    for (int fd : pipe_fd)
      if (fd >= 0) close(fd);
  }
};

void RunLookup(std::shared_ptr<Lookup> l, std::string host, std::string service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  const int err = errno;
  std::lock_guard<std::mutex> hold(l->lock);
  l->done = true;
  l->rc = rc;
  l->err = err;
  l->found = found;
  if (!l->abandoned) {
    const char b = 1;
    ssize_t r = write(l->pipe_fd[1], &b, 1);
    static_cast<void>(r);
  }
}

// Looks host up within the deadline. 0 and *found, or a getaddrinfo error with *reason.
int Resolve(const std::string& host, const std::string& service, int64_t deadline, addrinfo** found,
            std::string* reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  // A numeric address and port need no name service.
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, found) == 0) return 0;

  auto l = std::make_shared<Lookup>();
  if (pipe2(l->pipe_fd, O_CLOEXEC | O_NONBLOCK) != 0) {
    *reason = std::strerror(errno);
    return EAI_SYSTEM;
  }
  // The thread takes no signal: every handler runs here, where the wait below looks.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread(RunLookup, l, host, service).detach();
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    *reason = e.code().message();
    return EAI_SYSTEM;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  for (int64_t left = LeftMs(deadline); left > 0 && !LineDropped(); left = LeftMs(deadline)) {
    pollfd p = {l->pipe_fd[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kSliceMs))) > 0) break;
  }
  std::lock_guard<std::mutex> hold(l->lock);
  if (!l->done) {
    l->abandoned = true;
    *reason = LineDropped() ? "hung up while the name was looked up"
                            : "no answer from the name service in time";
    return EAI_AGAIN;
  }
  if (l->rc != 0) {
    *reason = l->rc == EAI_SYSTEM ? std::strerror(l->err) : gai_strerror(l->rc);
    return l->rc;
  }
  *found = l->found;
  l->found = nullptr;
  return 0;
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

int ConnectTcp(const std::string& where, std::string* reason) {
  size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == where.size()) {
    *reason = "not HOST:PORT";
    return -1;
  }
  std::string host = where.substr(0, colon), service = where.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const int64_t deadline = linux_platform::MonotonicMs() + kConnectTimeoutMs;
  addrinfo* found = nullptr;
  if (Resolve(host, service, deadline, &found, reason) != 0) return -1;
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

bool LineOpen(const std::string& value, const char** kind, std::string* reason, LineFds* fds) {
  LineFds t;
  if (value == "stdio") {
    if (!LineKind(STDIN_FILENO, reason) || !LineKind(STDOUT_FILENO, reason)) return false;
    t.in_fd = STDIN_FILENO;
    t.out_fd = STDOUT_FILENO;
    *kind = "stdio";
  } else if (StartsWith(value, "fd:")) {
    int fd = -1;
    if (!ParseDescriptor(value.substr(3), &fd)) {
      *reason = "not a descriptor number";
      return false;
    }
    if (fcntl(fd, F_GETFD) < 0) {
      *reason = std::strerror(errno);
      return false;
    }
    if (!LineKind(fd, reason)) return false;
    t.in_fd = t.out_fd = fd;
    t.close_fd = true;
    *kind = "fd";
  } else if (StartsWith(value, "tcp:")) {
    int fd = ConnectTcp(value.substr(4), reason);
    if (fd < 0) return false;
    t.in_fd = t.out_fd = fd;
    t.close_fd = t.nonblocking = true;
    *kind = "TCP";
  } else if (StartsWith(value, "/")) {
    int fd = OpenDevice(value, reason);
    if (fd < 0) return false;
    t.in_fd = t.out_fd = fd;
    t.close_fd = t.nonblocking = true;
    *kind = isatty(fd) ? "tty" : "device";
  } else {
    *reason = "unknown form";
    return false;
  }
  LineAttach(t);
  *fds = t;
  return true;
}

}  // namespace plat::serial
