// Opening the caller's line: the transport a FOSSIL_COM<n> value names (stdio, fd:N,
// tcp:HOST:PORT, a device path) reached and handed to the line (line.cpp).
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/environment.h"
#include "platform/linux/line.h"
#include "platform/linux/serial.h"

namespace plat::serial {

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kConnectSliceMs = 200;  // longest wait before the hang-up flag is looked at again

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

// Waits for a non-blocking connect, giving up on a hang-up signal.
bool Connected(int fd) {
  for (int waited = 0; waited < kConnectTimeoutMs; waited += kConnectSliceMs) {
    // A hang-up while connecting: the driver's carrier is gone, the caller with it.
    if (LineDropped()) return false;
    pollfd p = {fd, POLLOUT, 0};
    int r = poll(&p, 1, kConnectSliceMs);
    if (r < 0 && errno != EINTR) return false;
    if (r > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  return false;
}

int ConnectTcp(const std::string& where) {
  size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == where.size()) return -1;
  std::string host = where.substr(0, colon), service = where.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    bool ok = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) ok = Connected(fd);
    if (!ok) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

}  // namespace

bool LineOpen(const std::string& value, const char** kind) {
  LineFds t;
  if (value == "stdio") {
    t.in_fd = STDIN_FILENO;
    t.out_fd = STDOUT_FILENO;
    *kind = "stdio";
  } else if (StartsWith(value, "fd:")) {
    int fd = -1;
    if (!ParseDescriptor(value.substr(3), &fd) || fcntl(fd, F_GETFD) < 0) return false;
    t.in_fd = t.out_fd = fd;
    t.close_fd = true;
    *kind = "fd";
  } else if (StartsWith(value, "tcp:")) {
    int fd = ConnectTcp(value.substr(4));
    if (fd < 0) return false;
    t.in_fd = t.out_fd = fd;
    t.close_fd = t.nonblocking = true;
    *kind = "TCP";
  } else if (!value.empty()) {
    int fd = open(value.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    t.in_fd = t.out_fd = fd;
    t.close_fd = t.nonblocking = true;
    *kind = isatty(fd) ? "tty" : "device";
  } else {
    return false;
  }
  LineAttach(t);
  return true;
}

bool LineOnStdio() {
  // The names Init reads, COM1 to COM255.
  for (int n = 1; n <= 255; ++n) {
    std::string value;
    if (!environment::Get("FOSSIL_COM" + std::to_string(n), &value)) continue;
    if (value == "stdio" || value == "telnet:stdio") return true;
  }
  return false;
}

}  // namespace plat::serial
