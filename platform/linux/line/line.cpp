// The open line's I/O and carrier (see line.h); line_open.cpp reaches the transport.
#include "platform/linux/line/line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/linux/base/deadline_io.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/base/raw_terminal.h"

namespace plat::serial {

namespace {

using linux_platform::RawUse;

// A socket option the line sets, as it was found (only when it could be read).
struct SavedOption {
  int level = 0, name = 0;
  int value = 0;
  bool saved = false;
};
constexpr size_t kSavedOptions = 5;

struct Transport {
  int in_fd = -1, out_fd = -1;
  bool close_fd = false;     // LineClose closes in_fd (fd:N, tcp, device)
  bool nonblocking = false;  // our own descriptor, opened non-blocking
  bool in_socket = false, out_socket = false;
  bool out_pipe = false;  // a write may raise SIGPIPE
  int modem_fd = -1;      // a terminal with modem lines: its DCD is the carrier
  int term_slot[2] = {-1, -1};
  int options_fd = -1;  // a socket the door did not open: its options, put back at the end
  SavedOption options[kSavedOptions];
};

Transport g_t;
uint64_t g_write_calls = 0;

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

// A caller's connection that vanished without a word (a dead peer, a dropped route) is found
// within about 90 s: keepalive probes after 30 s of silence, then every 10 s, and no answer
// (or data unacknowledged) for 90 s ends it. Not TCP (a socket pair): nothing to set.
// A descriptor the door did not open (stdio, fd:N) is the board's socket too: what is set here
// is saved first and put back at the end (Restore), as its file status flags are.
void KeepAlive(int fd, bool inherited) {
  const SavedOption kSet[kSavedOptions] = {{SOL_SOCKET, SO_KEEPALIVE, 1},
                                           {IPPROTO_TCP, TCP_KEEPIDLE, 30},
                                           {IPPROTO_TCP, TCP_KEEPINTVL, 10},
                                           {IPPROTO_TCP, TCP_KEEPCNT, 6},
                                           {IPPROTO_TCP, TCP_USER_TIMEOUT, 90000}};
  if (inherited) g_t.options_fd = fd;
  for (size_t i = 0; i < kSavedOptions; ++i) {
    SavedOption& found = g_t.options[i];
    found = kSet[i];
    found.value = 0;
    socklen_t len = sizeof found.value;
    found.saved = inherited && getsockopt(fd, found.level, found.name, &found.value, &len) == 0 &&
                  len == sizeof found.value;
    setsockopt(fd, kSet[i].level, kSet[i].name, &kSet[i].value, sizeof kSet[i].value);
  }
}

void PutOptionsBack() {
  if (g_t.options_fd < 0) return;
  for (SavedOption& o : g_t.options) {
    if (o.saved) setsockopt(g_t.options_fd, o.level, o.name, &o.value, sizeof o.value);
    o.saved = false;
  }
  g_t.options_fd = -1;
}

}  // namespace

void LineAttach(const LineFds& fds) {
  g_t = Transport{};
  g_t.in_fd = fds.in_fd;
  g_t.out_fd = fds.out_fd;
  g_t.close_fd = fds.close_fd;
  g_t.nonblocking = fds.nonblocking;
  NoteKinds();
  if (g_t.in_socket) KeepAlive(g_t.in_fd, !g_t.nonblocking);
  TakeTerminals();
}

void LineClose() {
  LineRestore();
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

bool LineWaitWritable(int64_t deadline) {
  using namespace linux_platform;
  LoopFd p[2] = {{g_t.out_fd, kLoopOut | kLoopPeerEnd, 0}, {g_t.in_fd, kLoopPeerEnd, 0}};
  const int n = g_t.in_fd == g_t.out_fd ? 1 : 2;
  if (IoWaitFds(p, n, deadline) < 0) return errno == EAGAIN;
  for (int i = 0; i < n; ++i) {
    if (p[i].got & (kLoopHangUp | kLoopPeerEnd)) return false;
  }
  return true;
}

bool LineHungUp() {
  return (linux_platform::IoWaitFd(g_t.in_fd, 0, linux_platform::kIoLookOnly) &
          linux_platform::kLoopHangUp) != 0;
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

int LineOutputFd() {
  return g_t.out_fd;
}

void LineRestore() {
  PutOptionsBack();
  for (int& slot : g_t.term_slot) {
    linux_platform::TerminalPutBack(slot, false);
    slot = -1;
  }
}

uint64_t LineWriteCalls() {
  return g_write_calls;
}

}  // namespace plat::serial
