#include "watcher/survey.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/linux/base/watch_dir.h"
#include "watcher/places.h"
#include "watcher/text.h"

namespace watcher {

using namespace plat::linux_platform;

namespace {

constexpr int kRetryMs = 20;  // a listener whose queue is full is tried again this often

// A connection under way to one node socket, for the list.
struct Asking {
  FoundNode* found = nullptr;
  int fd = -1;
  enum class Step { kConnect, kAgain, kRead, kDone } step = Step::kConnect;
  WatchDecoder in;
  bool answered = false;
  bool ask = true;  // sends the query once connected
};

void Finish(Asking* a, FoundNode::State state, const std::string& why = {}) {
  if (a->fd >= 0) close(a->fd);
  a->fd = -1;
  a->step = Asking::Step::kDone;
  a->found->state = state;
  a->found->why = why;
}

// Connected: the server checked and asked.
void Connected(Asking* a) {
  std::string why = PeerProblem(a->fd, a->found->path, a->found->uid);
  if (!why.empty()) return Finish(a, FoundNode::State::kProblem, why);
  a->step = Asking::Step::kRead;
  if (!a->ask) return;
  const std::string hello = Hello(kWatchQuery);
  if (send(a->fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
    return Finish(a, FoundNode::State::kProblem, a->found->path + ": " + std::strerror(errno));
}

void Connect(Asking* a) {
  sockaddr_un addr{};
  if (!WatchAddress(a->found->path, &addr))
    return Finish(a, FoundNode::State::kProblem, a->found->path + ": the name is too long");
  if (a->fd >= 0) close(a->fd);
  a->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (a->fd >= 0 && connect(a->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
    return Connected(a);
  if (a->fd >= 0 && errno == EINPROGRESS) {
    a->step = Asking::Step::kConnect;
  } else if (a->fd >= 0 && errno == EAGAIN) {
    a->step = Asking::Step::kAgain;  // its queue is full: tried again until the time is up
  } else if (errno == ECONNREFUSED || errno == ENOENT) {
    Finish(a, FoundNode::State::kEnded);
  } else {
    Finish(a, FoundNode::State::kProblem, a->found->path + ": " + std::strerror(errno));
  }
}

void Read(Asking* a) {
  char buf[8192];
  ssize_t n = read(a->fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  FoundNode* f = a->found;
  uint8_t type = 0;
  std::string p;
  const std::string_view got(buf, n > 0 ? static_cast<size_t>(n) : 0);
  for (bool more = WatchNext(&a->in, got, &type, &p); more;
       more = WatchNext(&a->in, {}, &type, &p)) {
    if (type == kWatchStatus && WatchDecodeStatus(p, &f->status)) a->answered = true;
    if (type == kWatchBoard) f->has_board = WatchDecodeBoard(p, &f->status);
    if (type == kWatchRefused) return Finish(a, FoundNode::State::kRefused, Printable(p));
  }
  if (n > 0 && !a->in.broken) return;
  if (a->answered) return Finish(a, FoundNode::State::kAnswered);
  Finish(a, FoundNode::State::kProblem, f->path + " closed without an answer");
}

// Every socket asked at once, all of them within one bound.
void AskAll(std::vector<FoundNode>* found) {
  std::vector<Asking> asking(found->size());
  for (size_t i = 0; i < found->size(); ++i) {
    asking[i].found = &(*found)[i];
    if ((*found)[i].state == FoundNode::State::kAsking) {
      Connect(&asking[i]);
    } else {
      asking[i].step = Asking::Step::kDone;  // found wanting before it was asked
    }
  }
  const int64_t until = NowMs() + kAnswerWaitMs;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Asking*> of;
    bool again = false;
    for (Asking& a : asking) {
      if (a.step == Asking::Step::kAgain) again = true;
      if (a.step != Asking::Step::kConnect && a.step != Asking::Step::kRead) continue;
      fds.push_back(
          pollfd{a.fd, static_cast<short>(a.step == Asking::Step::kRead ? POLLIN : POLLOUT), 0});
      of.push_back(&a);
    }
    const int64_t left = until - NowMs();
    if ((fds.empty() && !again) || left <= 0) break;
    int wait = static_cast<int>(again ? std::min<int64_t>(left, kRetryMs) : left);
    if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Asking* a = of[i];
      if (a->step == Asking::Step::kRead) {
        Read(a);
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(a->fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) {
        Connected(a);
      } else {
        errno = err;
        Finish(a, err == ECONNREFUSED ? FoundNode::State::kEnded : FoundNode::State::kProblem,
               a->found->path + ": " + std::strerror(err));
      }
    }
    for (Asking& a : asking)
      if (a.step == Asking::Step::kAgain) Connect(&a);
  }
  for (Asking& a : asking) {
    if (a.step == Asking::Step::kDone) continue;
    if (a.answered) {
      Finish(&a, FoundNode::State::kAnswered);
    } else {
      Finish(
          &a, FoundNode::State::kProblem,
          a.found->path + " did not answer within " + std::to_string(kAnswerWaitMs / 1000) + " s");
    }
  }
}

// The board as the list names it: its name and directory, or the tag of its socket's name.
std::string BoardLabel(const FoundNode& f) {
  if (!f.has_board) return f.tag.empty() ? "-" : f.tag;
  std::string name = Utf8(f.status.board);
  std::string dir = Printable(f.status.board_dir);
  return name.empty() ? dir : name + " (" + dir + ")";
}

}  // namespace

Survey AskNodes(int node) {
  Survey survey;
  for (const Place& place : SearchPlaces()) {
    bool quiet = false;
    std::string why = PlaceProblem(place, &quiet);
    survey.looked_in.push_back(Printable(place.dir));
    if (!why.empty()) {
      if (!quiet) survey.notes.push_back(Printable(why) + "; not looked in");
      continue;
    }
    DIR* dp = opendir(place.dir.c_str());
    if (dp == nullptr) {
      survey.notes.push_back(Printable(place.dir) + ": " + std::strerror(errno) +
                             "; not looked in");
      continue;
    }
    while (dirent* e = readdir(dp)) {
      FoundNode f;
      const std::string name = e->d_name;
      int used = 0;
      if (std::sscanf(name.c_str(), "node%d%n", &f.node, &used) != 1 || name.size() < 5 ||
          name.compare(name.size() - 5, 5, ".sock") != 0 || (node >= 0 && f.node != node))
        continue;
      const size_t tag_at = static_cast<size_t>(used);
      if (tag_at + 5 < name.size()) {
        if (name[tag_at] != '.') continue;
        f.tag = name.substr(tag_at + 1, name.size() - 5 - tag_at - 1);
      } else if (tag_at + 5 != name.size()) {
        continue;
      }
      f.path = place.dir + "/" + name;
      f.uid = place.uid;
      f.why = SocketProblem(f.path, f.uid);
      f.state = f.why.empty() ? FoundNode::State::kAsking : FoundNode::State::kProblem;
      survey.found.push_back(std::move(f));
    }
    closedir(dp);
  }
  AskAll(&survey.found);
  for (FoundNode& f : survey.found) f.why = Printable(f.why);
  std::sort(survey.found.begin(), survey.found.end(), [](const FoundNode& a, const FoundNode& b) {
    return a.node != b.node ? a.node < b.node : a.path < b.path;
  });
  return survey;
}

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int ConnectTo(const FoundNode& f, int64_t until, std::string* why) {
  FoundNode copy = f;
  copy.state = FoundNode::State::kAsking;
  Asking a;
  a.found = &copy;
  a.ask = false;
  Connect(&a);
  while (a.step == Asking::Step::kConnect || a.step == Asking::Step::kAgain) {
    const int64_t left = until - NowMs();
    if (left <= 0) {
      Finish(&a, FoundNode::State::kProblem, f.path + " did not take the connection in time");
      break;
    }
    pollfd p{a.fd, POLLOUT, 0};
    if (a.step == Asking::Step::kAgain) {
      poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, kRetryMs)));
      Connect(&a);
      continue;
    }
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(a.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      Finish(&a, err == ECONNREFUSED ? FoundNode::State::kEnded : FoundNode::State::kProblem,
             f.path + ": " + std::strerror(err));
    } else {
      Connected(&a);
    }
  }
  if (a.step != Asking::Step::kRead) {
    *why = copy.state == FoundNode::State::kEnded ? f.path + " is left from a run that ended"
                                                  : Printable(copy.why);
    return -1;
  }
  fcntl(a.fd, F_SETFL, fcntl(a.fd, F_GETFL) & ~O_NONBLOCK);  // the watch itself waits as before
  return a.fd;
}

std::string Hello(uint8_t type) {
  std::string m;
  WatchEncode(type, std::string(1, static_cast<char>(kWatchVersion)), &m);
  return m;
}

// The next message from the door within ms; false at the end of the stream or the time.
bool ReadMessage(int fd, WatchDecoder* d, int ms, uint8_t* type, std::string* payload) {
  const int64_t until = NowMs() + ms;
  while (!WatchNext(d, {}, type, payload)) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(std::max<int64_t>(until - NowMs(), 0));
    if (d->broken || poll(&p, 1, left) <= 0) return false;
    char buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    d->held.append(buf, static_cast<size_t>(n));
  }
  return true;
}

std::string FoundLabel(const FoundNode& f, bool with_owner) {
  std::string label = BoardLabel(f);
  return with_owner ? label + ", " + UserName(f.uid) : label;
}

}  // namespace watcher
