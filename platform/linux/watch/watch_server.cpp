#include "platform/linux/watch/watch_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/console.h"
#include "platform/linux/base/deadline_io.h"
#include "platform/linux/base/loop.h"
#include "platform/linux/base/out_queue.h"
#include "platform/linux/watch/watch_listen.h"
#include "platform/platform.h"

namespace plat::linux_platform {

namespace {

constexpr size_t kOutBound = 64 * 1024;  // a watcher's unsent output, at most
constexpr uint16_t kCursorHiddenBit = 0x2000;
constexpr int kByeWaitMs = 100;  // at the end, how long watchers may take to read the goodbye

struct Watcher {
  LoopSource source;  // data: this watcher
  int fd = -1;
  WatchDecoder in;
  bool attached = false;
  int64_t hello_due = 0;  // closed by then unless it attached or asked
  bool closing = false;   // its answer is queued: closed once sent
  bool dead = false;
  OutQueue out{kOutBound};  // dropped output: a full frame once it drains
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
  LoopSource listener;           // opens the socket once the door is open, then accepts on it
  void (*on_keys)(std::string_view keys, bool brk) = nullptr;
};
Server s;

int64_t NowMs() {
  return MonotonicMs();
}

void Open() {
  struct stat st {};
  const WatchStatus now = s.source();
  s.board = now.board;
  s.board_dir = WatchRealPath(now.board_dir);
  s.listen_fd = WatchListen(now.node, WatchBoardTag(now.board_dir), &s.path, &st);
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.listener.fd = s.listen_fd;
}

bool Pending(const Watcher& w) {
  return !w.attached && !w.closing && !w.dead;
}

long SendSome(int fd, const char* bytes, size_t len) {
  for (;;) {
    ssize_t n = send(fd, bytes, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return OutQueue::kBlocked;
    return OutQueue::kFailed;
  }
}

void Send(Watcher* w) {
  const long r = w->out.Send(w->fd, SendSome);
  if (r == OutQueue::kFailed || (r == OutQueue::kDrained && w->closing)) w->dead = true;
}

void Queue(Watcher* w, std::string msg) {
  if (!w->out.Add(msg)) {
    // Stalled: what it has not begun to read is dropped; it is drawn afresh once it reads.
    w->out.DropUnbegun();
    w->view.valid = false;
    return;
  }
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

bool WatcherBeforeSleep(LoopSource* self, unsigned);
void WatcherReady(LoopSource* self, unsigned got);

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
      Watcher* w = s.watchers.back().get();
      w->fd = fd;
      w->hello_due = NowMs() + kWatchHelloWaitMs;
      w->source.fd = fd;
      w->source.before_sleep = WatcherBeforeSleep;
      w->source.ready = WatcherReady;
      w->source.data = w;
      w->source.rank = kRankWatch;
      LoopAdd(&w->source);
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
  if ((!s.keys.empty() || s.brk) && s.on_keys != nullptr) {
    s.on_keys(s.keys, s.brk);
    s.keys.clear();
    s.brk = false;
  }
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
    if (w->dead) {
      LoopRemove(&w->source);
      close(w->fd);
    }
    return w->dead;
  });
}

// A watcher as a source: read always, written while output waits (an overflowed one is woken
// once it can take its full frame); due while it has yet to say what it wants.
bool WatcherBeforeSleep(LoopSource* self, unsigned) {
  const Watcher* w = static_cast<Watcher*>(self->data);
  const bool to_send = !w->out.empty() || w->out.dropped();
  self->want = to_send ? kLoopIn | kLoopOut : kLoopIn;
  self->due = Pending(*w) ? w->hello_due : -1;
  return false;
}

void WatcherReady(LoopSource* self, unsigned got) {
  Watcher* w = static_cast<Watcher*>(self->data);
  if (w->dead) return;
  if (got == kLoopDue) {
    // Connections that said nothing in time give their place to watchers that will.
    if (Pending(*w) && w->hello_due <= NowMs()) w->dead = true;
  } else {
    if (got & kLoopOut) Send(w);
    if (!w->dead && w->out.empty() && w->out.TakeDropped()) SendFrame(w);
    if (got & (kLoopIn | kLoopHangUp)) Receive(w);
  }
  Bury();
}

bool ListenerBeforeSleep(LoopSource*, unsigned) {
  if (!s.tried && s.source != nullptr && DoorIsOpen()) {
    s.tried = true;
    Open();
  }
  return false;
}

void ListenerReady(LoopSource*, unsigned got) {
  if (got != kLoopDue) Accept();
}

}  // namespace

void WatchSetStatusSource(WatchStatusFn fn) {
  s.source = fn;
  s.listener.want = kLoopIn;
  s.listener.before_sleep = ListenerBeforeSleep;
  s.listener.ready = ListenerReady;
  s.listener.rank = kRankWatch;
  LoopAdd(&s.listener);
}

void WatchOnKeys(void (*fn)(std::string_view keys, bool brk)) {
  s.on_keys = fn;
}

bool WatchActive() {
  return std::any_of(s.watchers.begin(), s.watchers.end(),
                     [](const std::unique_ptr<Watcher>& w) { return w->attached; });
}

void WatchPublish() {
  for (const auto& w : s.watchers)
    if (w->attached && !w->out.dropped() && !w->dead) SendFrame(w.get());
  Bury();
}

void WatchStop() {
  if (s.listen_fd < 0) return;
  std::string bye;
  WatchEncode(kWatchBye, {}, &bye);
  for (const auto& w : s.watchers) {
    if (!w->attached) continue;
    if (!w->out.dropped()) SendFrame(w.get());
    w->closing = true;
    Queue(w.get(), bye);
  }
  // Watchers that read get the goodbye; a stalled one holds the end of the call no longer.
  const int64_t deadline = MonotonicMs() + kByeWaitMs;
  for (;;) {
    Bury();
    LoopFd fds[kWatchMaxWatchers];
    int n = 0;
    for (const auto& w : s.watchers)
      if (!w->out.empty() && n < kWatchMaxWatchers) fds[n++] = LoopFd{w->fd, kLoopOut, 0};
    if (n == 0 || IoWaitFds(fds, n, deadline) <= 0) break;
    for (const auto& w : s.watchers) Send(w.get());
  }
  for (const auto& w : s.watchers) {
    LoopRemove(&w->source);
    close(w->fd);
  }
  s.watchers.clear();
  LoopRemove(&s.listener);
  close(s.listen_fd);
  s.listen_fd = -1;
  struct stat st {};
  if (stat(s.path.c_str(), &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino)
    unlink(s.path.c_str());
}

}  // namespace plat::linux_platform
