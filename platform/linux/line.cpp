// Line transports and carrier (see line.h).
#include "platform/linux/line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/linux/raw_terminal.h"
#include "platform/linux/serial.h"

extern char** environ;

namespace plat::serial {

namespace {

using linux_platform::RawUse;

constexpr int kConnectTimeoutMs = 10000;
constexpr int kConnectSliceMs = 200;  // longest wait before the hang-up flag is looked at again

struct Transport {
  int in_fd = -1, out_fd = -1;
  bool close_fd = false;     // LineClose closes in_fd (fd:N, tcp, device)
  bool nonblocking = false;  // our own descriptor, opened non-blocking
  bool in_socket = false, out_socket = false;
  bool out_pipe = false;  // a write may raise SIGPIPE
  int modem_fd = -1;      // a terminal with modem lines: its DCD is the carrier
  int term_slot[2] = {-1, -1};
};

Transport g_t;
uint64_t g_write_calls = 0;

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// An inherited descriptor shares its file status flags with the board, so it is made
// non-blocking only for the length of one call.
template <class Io>
ssize_t WithoutBlocking(int fd, Io io) {
  if (g_t.nonblocking) return io();
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return io();
  }
  ssize_t r = io();
  int saved = errno;
  fcntl(fd, F_SETFL, flags);
  errno = saved;
  return r;
}

// A write to a pipe whose reader has gone raises SIGPIPE; it is held back for the call and
// taken out again, so the failed write only shows as EPIPE.
ssize_t WriteToPipe(int fd, const uint8_t* buf, size_t len) {
  sigset_t pipe_set, old_mask, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  ssize_t r = WithoutBlocking(fd, [&] { return write(fd, buf, len); });
  int saved = errno;
  if (r < 0 && saved == EPIPE && !was_pending) {
    timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved;
  return r;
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

// Finds the terminals among the line's descriptors (one, or two distinct ones on stdio),
// saves their settings first and then sets them raw for the call: 8 data bits, a byte at a
// time, the speed as the board set it.
void TakeTerminals() {
  int count = 0;
  int first_fd = -1;
  dev_t first = 0;
  for (int fd : {g_t.in_fd, g_t.out_fd}) {
    struct stat st {};
    if (!isatty(fd) || fstat(fd, &st) != 0) continue;
    if (count == 1 && st.st_rdev == first) continue;
    int slot = linux_platform::TerminalSave(fd, RawUse::kLine);
    if (slot < 0) continue;
    g_t.term_slot[count] = slot;
    if (count == 0) {
      first = st.st_rdev;
      first_fd = fd;
    }
    ++count;
  }
  for (int i = 0; i < count; ++i) linux_platform::TerminalSetRaw(g_t.term_slot[i]);
  int bits = 0;
  if (count > 0 && ioctl(first_fd, TIOCMGET, &bits) == 0) g_t.modem_fd = first_fd;
}

void NoteKinds() {
  struct stat st {};
  if (fstat(g_t.in_fd, &st) == 0) g_t.in_socket = S_ISSOCK(st.st_mode);
  if (fstat(g_t.out_fd, &st) == 0) {
    g_t.out_socket = S_ISSOCK(st.st_mode);
    g_t.out_pipe = S_ISFIFO(st.st_mode);
  }
}

}  // namespace

bool LineOpen(const std::string& value, const char** kind) {
  Transport& t = g_t;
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
  NoteKinds();
  TakeTerminals();
  return true;
}

void LineClose() {
  Restore();
  if (g_t.close_fd && g_t.in_fd >= 0) close(g_t.in_fd);
  g_t = Transport{};
}

ssize_t LineRead(uint8_t* buf, size_t len) {
  int fd = g_t.in_fd;
  if (g_t.in_socket) return recv(fd, buf, len, MSG_DONTWAIT);
  return WithoutBlocking(fd, [&] { return read(fd, buf, len); });
}

ssize_t LineWrite(const uint8_t* buf, size_t len) {
  int fd = g_t.out_fd;
  ++g_write_calls;
  if (g_t.out_socket) return send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (g_t.out_pipe) return WriteToPipe(fd, buf, len);
  return WithoutBlocking(fd, [&] { return write(fd, buf, len); });
}

bool LineWaitWritable(int max_ms) {
  pollfd p[2] = {{g_t.out_fd, POLLOUT | POLLRDHUP, 0}, {g_t.in_fd, POLLRDHUP, 0}};
  nfds_t n = g_t.in_fd == g_t.out_fd ? 1 : 2;
  int r = poll(p, n, max_ms);
  if (r < 0) return errno == EINTR || errno == EAGAIN;
  for (nfds_t i = 0; i < n; ++i) {
    if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return false;
  }
  return true;
}

bool LineHungUp() {
  pollfd p = {g_t.in_fd, 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool LineCarrier() {
  if (g_t.modem_fd < 0) return true;
  int bits = 0;
  return ioctl(g_t.modem_fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_CD);
}

bool LineHasModem() {
  return g_t.modem_fd >= 0;
}

int LineInputFd() {
  return g_t.in_fd;
}

void Restore() {
  for (int& slot : g_t.term_slot) {
    linux_platform::TerminalPutBack(slot, false);
    slot = -1;
  }
}

bool LineOnStdio() {
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    if (std::strncmp(entry, "FOSSIL_COM", 10) != 0) continue;
    const char* digits = entry + 10;
    const char* p = digits;
    int n = 0;
    while (*p >= '0' && *p <= '9' && p - digits < 3) n = n * 10 + (*p++ - '0');
    if (p == digits || *p != '=' || n < 1 || n > 255) continue;
    if (std::strcmp(p + 1, "stdio") == 0 || std::strcmp(p + 1, "telnet:stdio") == 0) return true;
  }
  return false;
}

uint64_t LineWriteCalls() {
  return g_write_calls;
}

}  // namespace plat::serial
