// qscan --watch: the nodes running now, and what the watcher's files share: where node sockets
// are looked for and what is trusted of them, the connection to one and its messages.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/linux/environment.h"
#include "platform/linux/watch_client.h"
#include "platform/linux/watch_server.h"

namespace plat::linux_platform {

namespace {

constexpr int kRetryMs = 20;  // a listener whose queue is full is tried again this often

// The caller's name as the board keeps it (code page 437), for a UTF-8 terminal.
std::string Utf8(const std::string& cp437) {
  std::string out;
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  for (char c : cp437) out += Cp437ToUtf8(static_cast<uint8_t>(c));
  return out;
}

// Why dir, standing for uid, is no place to look in; empty when it is one. *quiet: a place
// that is simply not ours (missing, or root's own), not worth a word.
std::string PlaceProblem(const WatchPlace& place, bool* quiet) {
  // The checks run from existence to type, owner and mode, and the first that fails gives the
  // reason. lstat looks at the name itself, so a link is reported as a link and not as what it
  // points to.
  struct stat st {};
  *quiet = false;
  if (lstat(place.dir.c_str(), &st) != 0) {
    *quiet = errno == ENOENT;
    return place.dir + ": " + std::strerror(errno);
  }
  if (S_ISLNK(st.st_mode)) return place.dir + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return place.dir + " is not a directory";
  if (st.st_uid != place.uid) {
    *quiet = st.st_uid == 0;
    return place.dir + " belongs to " + WatchUserName(st.st_uid) + ", not " +
           WatchUserName(place.uid);
  }
  // 022 is the write bit of the group and of others: mode 0755 passes, 0775 does not.
  if ((st.st_mode & 022) != 0) return place.dir + " may be written by others";
  return {};
}

// Why the socket at path is not one of uid's; empty when it is.
std::string SocketProblem(const std::string& path, uid_t uid) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISSOCK(st.st_mode)) return path + " is not a socket";
  if (st.st_uid != uid)
    return path + " belongs to " + WatchUserName(st.st_uid) + ", not " + WatchUserName(uid);
  return {};
}

// Why the server on fd is not trusted: another user than us, root or the place's owner.
std::string PeerProblem(int fd, const std::string& path, uid_t uid) {
  // The earlier checks looked at names in the file system; this one asks the kernel who is at the
  // other end of the connection actually made.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return path + ": " + std::strerror(errno);
  if (cred.uid == geteuid() || cred.uid == 0 || cred.uid == uid) return {};
  return path + " is served by " + WatchUserName(cred.uid) + ", not " + WatchUserName(uid);
}

// A connection under way to one node socket, for the list.
struct Asking {
  // Points into storage of the caller, which must not move or be reordered while the request runs.
  WatchFound* found = nullptr;
  int fd = -1;
  // kConnect waits for the socket to become writable and kRead for input. kAgain has nothing to
  // poll for and is retried by time. kDone means the descriptor is closed and the outcome is in
  // found.
  enum class Step { kConnect, kAgain, kRead, kDone } step = Step::kConnect;
  WatchDecoder in;
  // A status was decoded. Reading still goes on, since the board comes in a message of its own.
  bool answered = false;
  bool ask = true;  // sends the query once connected
};

// Ends a request in one place, whatever the outcome. Callers build the text from errno in the
// argument, before close can change it; fd becomes -1 so that it is not closed twice.
void Finish(Asking* a, WatchFound::State state, const std::string& why = {}) {
  if (a->fd >= 0) close(a->fd);
  a->fd = -1;
  a->step = Asking::Step::kDone;
  a->found->state = state;
  a->found->why = why;
}

// Connected: the server checked and asked.
void Connected(Asking* a) {
  // The peer is checked before anything is sent to it.
  std::string why = PeerProblem(a->fd, a->found->path, a->found->uid);
  if (!why.empty()) return Finish(a, WatchFound::State::kProblem, why);
  // Set before the early return because WatchConnect, which sends no query, takes kRead as the
  // sign of success.
  a->step = Asking::Step::kRead;
  if (!a->ask) return;
  const std::string hello = WatchHello(kWatchQuery);
  // The query is a few bytes on a new connection, so a short send counts as a failure and is not
  // resumed.
  if (send(a->fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
    return Finish(a, WatchFound::State::kProblem, a->found->path + ": " + std::strerror(errno));
}

void Connect(Asking* a) {
  sockaddr_un addr{};
  if (!WatchAddress(a->found->path, &addr))
    return Finish(a, WatchFound::State::kProblem, a->found->path + ": the name is too long");
  // A retry after kAgain arrives with the old socket still open; each attempt starts with a new
  // one.
  if (a->fd >= 0) close(a->fd);
  a->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (a->fd >= 0 && connect(a->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
    return Connected(a);
  // errno is from socket or connect, whichever failed, so no other call may come between them and
  // these tests. A failed socket leaves fd at -1 and skips the first two branches.
  if (a->fd >= 0 && errno == EINPROGRESS) {
    a->step = Asking::Step::kConnect;
  } else if (a->fd >= 0 && errno == EAGAIN) {
    a->step = Asking::Step::kAgain;  // its queue is full: tried again until the time is up
  } else if (errno == ECONNREFUSED || errno == ENOENT) {
    // Refused means the name is there but nobody listens; ENOENT means it went away after the
    // directory was read. Neither needs a reason, and WatchList passes over both.
    Finish(a, WatchFound::State::kEnded);
  } else {
    Finish(a, WatchFound::State::kProblem, a->found->path + ": " + std::strerror(errno));
  }
}

void Read(Asking* a) {
  char buf[8192];
  ssize_t n = read(a->fd, buf, sizeof buf);
  // Nothing to read yet: the step stays kRead and the next poll waits again.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  WatchFound* f = a->found;
  uint8_t type = 0;
  std::string p;
  // At the end of the stream or on an error the view is empty, and the loop still takes out any
  // whole message left in the decoder.
  const std::string_view got(buf, n > 0 ? static_cast<size_t>(n) : 0);
  for (bool more = WatchNext(&a->in, got, &type, &p); more;
       more = WatchNext(&a->in, {}, &type, &p)) {
    if (type == kWatchStatus && WatchDecodeStatus(p, &f->status)) a->answered = true;
    if (type == kWatchBoard) f->has_board = WatchDecodeBoard(p, &f->status);
    if (type == kWatchRefused) return Finish(a, WatchFound::State::kRefused, WatchPrintable(p));
  }
  // Even after a status, reading goes on until the door closes or the stream breaks. Stopping at
  // the status could lose a board message that comes in a later read.
  if (n > 0 && !a->in.broken) return;
  if (a->answered) return Finish(a, WatchFound::State::kAnswered);
  Finish(a, WatchFound::State::kProblem, f->path + " closed without an answer");
}

// Every socket asked at once, all of them within one bound.
void AskAll(std::vector<WatchFound>* found) {
  // Sized once and never grown, so the pointers kept in "of" stay good in each round.
  std::vector<Asking> asking(found->size());
  for (size_t i = 0; i < found->size(); ++i) {
    asking[i].found = &(*found)[i];
    if ((*found)[i].state == WatchFound::State::kAsking) {
      Connect(&asking[i]);
    } else {
      asking[i].step = Asking::Step::kDone;  // found wanting before it was asked
    }
  }
  const int64_t until = WatchNowMs() + kWatchAnswerWaitMs;
  for (;;) {
    // The two lists run in parallel: of[i] is the request behind fds[i]. They are rebuilt each
    // round because steps and descriptors change.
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
    const int64_t left = until - WatchNowMs();
    if ((fds.empty() && !again) || left <= 0) break;
    // With 1500 ms left, a request in kAgain cuts the wait to 20 ms; without one it is the full
    // 1500. If fds is empty, poll serves as a plain sleep.
    int wait = static_cast<int>(again ? std::min<int64_t>(left, kRetryMs) : left);
    // An interrupted poll leaves each revents at its initial 0, so the round goes on and handles
    // no socket.
    if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Asking* a = of[i];
      if (a->step == Asking::Step::kRead) {
        Read(a);
        continue;
      }
      // Being writable only says that the connect is over; SO_ERROR says whether it worked.
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(a->fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) {
        Connected(a);
      } else {
        errno = err;
        Finish(a, err == ECONNREFUSED ? WatchFound::State::kEnded : WatchFound::State::kProblem,
               a->found->path + ": " + std::strerror(err));
      }
    }
    // Retried after the poll results are handled, as Connect may replace the descriptor that fds
    // still names.
    for (Asking& a : asking)
      if (a.step == Asking::Step::kAgain) Connect(&a);
  }
  // Time is up. A door that sent its status but has not closed counts as answered; the others are
  // reported as silent for 2 s.
  for (Asking& a : asking) {
    if (a.step == Asking::Step::kDone) continue;
    if (a.answered) {
      Finish(&a, WatchFound::State::kAnswered);
    } else {
      Finish(&a, WatchFound::State::kProblem,
             a.found->path + " did not answer within " + std::to_string(kWatchAnswerWaitMs / 1000) +
                 " s");
    }
  }
}

// The board as the list names it: its name and directory, or the tag of its socket's name.
std::string BoardLabel(const WatchFound& f) {
  // Name "Main" and directory "/bbs" give "Main (/bbs)", and an empty name gives "/bbs". With no
  // board sent the tag stands in, or "-" when there is none.
  if (!f.has_board) return f.tag.empty() ? "-" : f.tag;
  std::string name = Utf8(f.status.board);
  std::string dir = WatchPrintable(f.status.board_dir);
  return name.empty() ? dir : name + " (" + dir + ")";
}

}  // namespace

std::string WatchUserName(uid_t uid) {
  // getpwuid returns storage that a later call may overwrite, so the name is copied at once. A uid
  // without an entry shows as its number.
  passwd* pw = getpwuid(uid);
  if (pw != nullptr && pw->pw_name != nullptr) return WatchPrintable(pw->pw_name);
  return "uid " + std::to_string(uid);
}

std::string WatchPrintable(std::string_view text) {
  std::string out;
  // Works whether char is signed or not: a high byte is either negative and fails the first test,
  // or above 0x7E and fails the second. An escape character becomes '?', and the length stays the
  // same.
  for (char c : text) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return out;
}

// The user's own directories; with one named, it alone, standing for its owner. For root, the
// directories of every user too, each standing for the user its name gives: boards run their
// doors as a user of their own, often without a login session.
std::vector<WatchPlace> WatcherPlaces() {
  std::vector<WatchPlace> places;
  std::string named;
  if (environment::Get("QSCAN_WATCH_DIR", &named) && !named.empty()) {
    struct stat st {};
    // Sockets inside are then held to the owner of the directory. If it cannot be examined our own
    // uid stands in, and PlaceProblem reports the error later.
    places.push_back({named, lstat(named.c_str(), &st) == 0 ? st.st_uid : geteuid()});
    return places;
  }
  for (const std::string& dir : WatchDirectories()) places.push_back({dir, geteuid()});
  if (geteuid() != 0) return places;
  for (const char* pattern : {"/run/user/*/quillscan", "/tmp/quillscan-*"}) {
    glob_t g{};
    if (glob(pattern, 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        std::string dir = g.gl_pathv[i];
        unsigned uid = 0;
        char end = 0;
        // "/tmp/quillscan-1000" converts one item and gives uid 1000; "/tmp/quillscan-1000x" also
        // fills the %c, converts two and is passed over.
        bool named_uid = std::sscanf(dir.c_str(), "/run/user/%u/quillscan%c", &uid, &end) == 1 ||
                         std::sscanf(dir.c_str(), "/tmp/quillscan-%u%c", &uid, &end) == 1;
        // Root's own /tmp/quillscan-0 can already be in the list, and a second entry would show
        // its nodes twice.
        if (named_uid && std::none_of(places.begin(), places.end(),
                                      [&](const WatchPlace& p) { return p.dir == dir; }))
          places.push_back({dir, static_cast<uid_t>(uid)});
      }
    }
    globfree(&g);
  }
  return places;
}

// Works in three passes: collect the sockets of each usable place, ask them all together, then
// clean the texts and sort. A place or socket with a problem does not stop the others.
WatchSurvey WatchAsk(int node) {
  WatchSurvey survey;
  for (const WatchPlace& place : WatcherPlaces()) {
    bool quiet = false;
    std::string why = PlaceProblem(place, &quiet);
    survey.looked_in.push_back(WatchPrintable(place.dir));
    if (!why.empty()) {
      if (!quiet) survey.notes.push_back(WatchPrintable(why) + "; not looked in");
      continue;
    }
    DIR* dp = opendir(place.dir.c_str());
    if (dp == nullptr) {
      survey.notes.push_back(WatchPrintable(place.dir) + ": " + std::strerror(errno) +
                             "; not looked in");
      continue;
    }
    while (dirent* e = readdir(dp)) {
      WatchFound f;
      const std::string name = e->d_name;
      int used = 0;
      // %n stores how far the number reached and is not counted in the result, hence the test for
      // 1. The length test keeps size() - 5 from wrapping.
      if (std::sscanf(name.c_str(), "node%d%n", &f.node, &used) != 1 || name.size() < 5 ||
          name.compare(name.size() - 5, 5, ".sock") != 0 || (node >= 0 && f.node != node))
        continue;
      const size_t tag_at = static_cast<size_t>(used);
      // "node7.sock" has used 5 and size 10, so no tag. "node7.main.sock" has size 15, and the 4
      // characters from position 6 give "main".
      if (tag_at + 5 < name.size()) {
        if (name[tag_at] != '.') continue;
        f.tag = name.substr(tag_at + 1, name.size() - 5 - tag_at - 1);
      } else if (tag_at + 5 != name.size()) {
        continue;
      }
      f.path = place.dir + "/" + name;
      f.uid = place.uid;
      f.why = SocketProblem(f.path, f.uid);
      // A socket that fails its check stays in the result with its reason, and AskAll does not
      // connect to it.
      f.state = f.why.empty() ? WatchFound::State::kAsking : WatchFound::State::kProblem;
      survey.found.push_back(std::move(f));
    }
    closedir(dp);
  }
  AskAll(&survey.found);
  for (WatchFound& f : survey.found) f.why = WatchPrintable(f.why);
  // Sorted only after AskAll is done, because its requests point at elements of this vector.
  std::sort(survey.found.begin(), survey.found.end(), [](const WatchFound& a, const WatchFound& b) {
    return a.node != b.node ? a.node < b.node : a.path < b.path;
  });
  return survey;
}

int64_t WatchNowMs() {
  // The monotonic clock keeps the deadlines right when the system time is set. 5 s and 250000000
  // ns give 5250.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WatchWriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send is tried first because MSG_NOSIGNAL turns a closed peer into an error instead of
    // SIGPIPE. A terminal answers ENOTSOCK and gets a plain write.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part of the data; the loop goes on with the rest. Empty data succeeds
    // without a call.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Runs the same steps as the list, for one socket and without the query, so the caller sends its
// own first message. The work is done on a copy, leaving f as it was. On success the descriptor
// belongs to the caller.
int WatchConnect(const WatchFound& f, int64_t until, std::string* why) {
  WatchFound copy = f;
  copy.state = WatchFound::State::kAsking;
  Asking a;
  a.found = &copy;
  a.ask = false;
  Connect(&a);
  while (a.step == Asking::Step::kConnect || a.step == Asking::Step::kAgain) {
    const int64_t left = until - WatchNowMs();
    if (left <= 0) {
      Finish(&a, WatchFound::State::kProblem, f.path + " did not take the connection in time");
      break;
    }
    pollfd p{a.fd, POLLOUT, 0};
    if (a.step == Asking::Step::kAgain) {
      // A full queue gives no event to wait for, so this is only a pause, cut short when less time
      // than kRetryMs is left.
      poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, kRetryMs)));
      Connect(&a);
      continue;
    }
    // A timeout or an interruption goes back to the top, where the remaining time decides.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(a.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      Finish(&a, err == ECONNREFUSED ? WatchFound::State::kEnded : WatchFound::State::kProblem,
             f.path + ": " + std::strerror(err));
    } else {
      Connected(&a);
    }
  }
  if (a.step != Asking::Step::kRead) {
    *why = copy.state == WatchFound::State::kEnded ? f.path + " is left from a run that ended"
                                                   : WatchPrintable(copy.why);
    return -1;
  }
  fcntl(a.fd, F_SETFL, fcntl(a.fd, F_GETFL) & ~O_NONBLOCK);  // the watch itself waits as before
  return a.fd;
}

std::string WatchHello(uint8_t type) {
  std::string m;
  WatchEncode(type, std::string(1, static_cast<char>(kWatchVersion)), &m);
  return m;
}

// The next message from the door within ms; false at the end of the stream or the time.
bool WatchReadMessage(int fd, WatchDecoder* d, int ms, uint8_t* type, std::string* payload) {
  // Fixed once, so a message that comes in small pieces does not extend the wait.
  const int64_t until = WatchNowMs() + ms;
  // The decoder is asked before the socket, so a message that came along with an earlier one is
  // returned without reading. Bytes beyond this message stay in d for the next call.
  while (!WatchNext(d, {}, type, payload)) {
    pollfd p{fd, POLLIN, 0};
    // Held at 0 or above, since poll takes a negative timeout as no limit.
    int left = static_cast<int>(std::max<int64_t>(until - WatchNowMs(), 0));
    if (d->broken || poll(&p, 1, left) <= 0) return false;
    char buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    d->held.append(buf, static_cast<size_t>(n));
  }
  return true;
}

std::string MinSec(int32_t seconds) {
  // Widened before the sign is changed, because the lowest int32_t has no positive counterpart.
  // The sign is printed apart: 125 gives "2:05", -75 gives "-1:15", and -5 keeps its minus as
  // "-0:05".
  int64_t s = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld", seconds < 0 ? "-" : "",
                static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

std::string WatchFoundLabel(const WatchFound& f, bool with_owner) {
  std::string label = BoardLabel(f);
  return with_owner ? label + ", " + WatchUserName(f.uid) : label;
}

// Nodes that answered go to standard output, refusals and problems to standard error. The exit
// code is 0 even when no node is running.
int WatchList() {
  WatchSurvey survey = WatchAsk(-1);
  // Points into survey.found, which must stay unchanged until the table is printed; only notes
  // grows meanwhile.
  std::vector<const WatchFound*> up;
  for (const WatchFound& f : survey.found) {
    if (f.state == WatchFound::State::kAnswered) up.push_back(&f);
    if (f.state == WatchFound::State::kRefused)
      survey.notes.push_back(f.path + " refused: " + f.why);
    // The reason already names the path, unlike a refusal, which is the door's own text.
    if (f.state == WatchFound::State::kProblem) survey.notes.push_back(f.why);
  }
  if (up.empty()) {
    std::printf("No node is running.\n");
  } else {
    std::printf("Node  %-36s %9s %6s  %s\n", "Caller", "Time left", "Idle", "Board");
    for (const WatchFound* f : up) {
      // A node number found more than once: each with its owner.
      const bool twice = std::count_if(up.begin(), up.end(),
                                       [&](const WatchFound* o) { return o->node == f->node; }) > 1;
      std::printf("%4d  %-36s %9s %6s  %s\n", f->node, Utf8(f->status.caller).c_str(),
                  MinSec(f->status.seconds_left).c_str(), MinSec(f->status.idle_seconds).c_str(),
                  WatchFoundLabel(*f, twice).c_str());
    }
  }
  // Standard output may be buffered; flushing it puts the table ahead of the notes when both go to
  // the same place.
  std::fflush(stdout);
  for (const std::string& note : survey.notes) std::fprintf(stderr, "qscan: %s\n", note.c_str());
  return 0;
}

}  // namespace plat::linux_platform
