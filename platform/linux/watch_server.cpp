#include "platform/linux/watch_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>

#include "platform/platform.h"

namespace plat::linux_platform {

namespace {

constexpr size_t kOutBound = 64 * 1024;  // a watcher's unsent output, at most
constexpr uint16_t kCursorHiddenBit = 0x2000;
constexpr int kByeWaitMs = 100;  // at the end, how long watchers may take to read the goodbye

struct Watcher {
  int fd = -1;
  WatchDecoder in;
  bool attached = false;
  int64_t hello_due = 0;  // closed by then unless it attached or asked
  bool closing = false;   // its answer is queued: closed once sent
  bool dead = false;
  bool overflowed = false;  // output was dropped: a full frame once it drains
  std::deque<std::string> out;
  size_t out_off = 0;  // bytes of out.front() already sent
  size_t out_bytes = 0;
  WatchView view;
};

struct Server {
  WatchStatusFn source = nullptr;
  bool tried = false;
  int listen_fd = -1;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  std::vector<std::unique_ptr<Watcher>> watchers;
  std::string keys;
  bool brk = false;
  std::string board, board_dir;  // for the node list, as they were when the door opened
  int timer_fd = -1;             // armed only while a connection has not said hello
  int64_t timer_due = 0;         // when it is armed for (0: disarmed)
};
Server s;

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Open() {
  struct stat st {};
  const WatchStatus now = s.source();
  s.board = now.board;
  s.board_dir = WatchRealPath(now.board_dir);
  s.listen_fd = WatchListen(now.node, WatchBoardTag(now.board_dir), &s.path, &st);
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  if (s.listen_fd >= 0) s.timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

bool Pending(const Watcher& w) {
  return !w.attached && !w.closing && !w.dead;
}

// The timer set for the first pending hello's deadline, or disarmed when none is pending.
void ArmTimer() {
  int64_t due = 0;
  for (const auto& w : s.watchers)
    if (Pending(*w) && (due == 0 || w->hello_due < due)) due = w->hello_due;
  if (s.timer_fd < 0 || due == s.timer_due) return;
  s.timer_due = due;
  itimerspec t{};
  if (due != 0) {
    const int64_t left = std::max<int64_t>(due - NowMs(), 1);
    t.it_value.tv_sec = static_cast<time_t>(left / 1000);
    t.it_value.tv_nsec = static_cast<long>(left % 1000) * 1000000;
  }
  timerfd_settime(s.timer_fd, 0, &t, nullptr);
}

// Connections that said nothing in time give their place to watchers that will.
void Expire() {
  uint64_t ticks = 0;
  ssize_t r = read(s.timer_fd, &ticks, sizeof ticks);
  static_cast<void>(r);
  s.timer_due = 0;
  const int64_t now = NowMs();
  for (const auto& w : s.watchers)
    if (Pending(*w) && w->hello_due <= now) w->dead = true;
}

void Send(Watcher* w) {
  while (!w->out.empty()) {
    const std::string& m = w->out.front();
    ssize_t n =
        send(w->fd, m.data() + w->out_off, m.size() - w->out_off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      w->dead = true;
      return;
    }
    w->out_off += static_cast<size_t>(n);
    w->out_bytes -= static_cast<size_t>(n);
    if (w->out_off == m.size()) {
      w->out.pop_front();
      w->out_off = 0;
    }
  }
  if (w->closing) w->dead = true;
}

void Queue(Watcher* w, std::string msg) {
  if (w->out_bytes + msg.size() > kOutBound) {
    // Stalled: what it has not begun to read is dropped; it is drawn afresh once it reads.
    while (w->out.size() > (w->out_off > 0 ? 1u : 0u)) {
      w->out_bytes -= w->out.back().size();
      w->out.pop_back();
    }
    w->overflowed = true;
    w->view.valid = false;
    return;
  }
  w->out_bytes += msg.size();
  w->out.push_back(std::move(msg));
  Send(w);
}

void SendFrame(Watcher* w) {
  int col = 0, row = 0;
  ConCursorScreen(&col, &row);
  const bool on = (Active().cursor_shape() & kCursorHiddenBit) == 0;
  std::string msg;
  if (WatchEncodeFrame(ScreenCells(), col, row, on, &w->view, &msg)) Queue(w, std::move(msg));
}

void Refuse(int fd, const std::string& why) {
  std::string msg;
  WatchEncode(kWatchRefused, why, &msg);
  ssize_t r = send(fd, msg.data(), msg.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  static_cast<void>(r);
  close(fd);
}

void Accept() {
  for (;;) {
    int fd = accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        (cred.uid != geteuid() && cred.uid != 0)) {
      Refuse(fd, "node is watched only by its own user or root");
    } else if (s.watchers.size() >= static_cast<size_t>(kWatchMaxWatchers)) {
      Refuse(fd, "node has " + std::to_string(kWatchMaxWatchers) + " watchers already");
    } else {
      // The kernel's share of a stalled watcher's output is bounded as well as ours.
      int size = static_cast<int>(kOutBound);
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      s.watchers.push_back(std::make_unique<Watcher>());
      s.watchers.back()->fd = fd;
      s.watchers.back()->hello_due = NowMs() + kWatchHelloWaitMs;
    }
  }
}

void Receive(Watcher* w) {
  char buf[4096];
  ssize_t n = recv(w->fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    w->dead = true;
    return;
  }
  WatchRequests r;
  WatchReadRequests(&w->in, std::string_view(buf, static_cast<size_t>(n)), &r);
  if (r.bad) {
    w->dead = true;
    return;
  }
  s.keys.append(r.keys, 0, kWatchMaxKeys - std::min(s.keys.size(), kWatchMaxKeys));
  s.brk = s.brk || r.brk;
  if (r.query && !w->attached) {
    std::string msg;
    WatchStatus now = s.source();
    now.board = s.board;
    now.board_dir = s.board_dir;
    WatchEncodeStatus(now, &msg);
    WatchEncodeBoard(now, &msg);
    w->closing = true;
    Queue(w, std::move(msg));
  }
  if (r.attach && !w->closing && !w->attached) {
    w->attached = true;
    SendFrame(w);
  }
}

void Bury() {
  std::erase_if(s.watchers, [](const std::unique_ptr<Watcher>& w) {
    if (w->dead) close(w->fd);
    return w->dead;
  });
}

}  // namespace

void WatchSetStatusSource(WatchStatusFn fn) {
  s.source = fn;
}

int WatchPollFds(pollfd* fds) {
  if (!s.tried && s.source != nullptr && DoorIsOpen()) {
    s.tried = true;
    Open();
  }
  if (s.listen_fd < 0) return 0;
  int n = 0;
  fds[n++] = pollfd{s.listen_fd, POLLIN, 0};
  for (const auto& w : s.watchers) {
    // An overflowed watcher is woken once it can take its full frame.
    const bool to_send = !w->out.empty() || w->overflowed;
    auto events = static_cast<short>(POLLIN | (to_send ? POLLOUT : 0));
    fds[n++] = pollfd{w->fd, events, 0};
  }
  ArmTimer();
  if (s.timer_due != 0) fds[n++] = pollfd{s.timer_fd, POLLIN, 0};
  return n;
}

void WatchOnReady(const pollfd* fds, int n) {
  for (int i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == s.listen_fd) {
      Accept();
      continue;
    }
    if (fds[i].fd == s.timer_fd) {
      Expire();
      continue;
    }
    for (const auto& w : s.watchers) {
      if (w->fd != fds[i].fd || w->dead) continue;
      if (fds[i].revents & POLLOUT) Send(w.get());
      if (!w->dead && w->out.empty() && w->overflowed) {
        w->overflowed = false;
        SendFrame(w.get());
      }
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Receive(w.get());
    }
  }
  Bury();
}

bool WatchActive() {
  return std::any_of(s.watchers.begin(), s.watchers.end(),
                     [](const std::unique_ptr<Watcher>& w) { return w->attached; });
}

void WatchPublish() {
  for (const auto& w : s.watchers)
    if (w->attached && !w->overflowed && !w->dead) SendFrame(w.get());
  Bury();
}

bool WatchTakeKeys(std::string* keys) {
  keys->append(s.keys);
  s.keys.clear();
  bool brk = s.brk;
  s.brk = false;
  return brk;
}

void WatchStop() {
  if (s.listen_fd < 0) return;
  std::string bye;
  WatchEncode(kWatchBye, {}, &bye);
  for (const auto& w : s.watchers) {
    if (!w->attached) continue;
    if (!w->overflowed) SendFrame(w.get());
    w->closing = true;
    Queue(w.get(), bye);
  }
  // Watchers that read get the goodbye; a stalled one holds the end of the call no longer.
  for (int waited = 0; waited < kByeWaitMs; waited += 10) {
    Bury();
    pollfd fds[kWatchPollMax];
    int n = 0;
    for (const auto& w : s.watchers)
      if (!w->out.empty()) fds[n++] = pollfd{w->fd, POLLOUT, 0};
    if (n == 0 || poll(fds, static_cast<nfds_t>(n), 10) < 0) break;
    for (const auto& w : s.watchers) Send(w.get());
  }
  for (const auto& w : s.watchers) close(w->fd);
  s.watchers.clear();
  close(s.listen_fd);
  s.listen_fd = -1;
  if (s.timer_fd >= 0) close(s.timer_fd);
  s.timer_fd = -1;
  struct stat st {};
  if (stat(s.path.c_str(), &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino)
    unlink(s.path.c_str());
}

}  // namespace plat::linux_platform
