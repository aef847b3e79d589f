// qscan --watch: the nodes running now, and what the watcher's files share: the connection to
// a node's socket and its messages.
#include <dirent.h>
#include <glob.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/linux/environment.h"
#include "platform/linux/watch_client.h"
#include "platform/linux/watch_server.h"

namespace plat::linux_platform {

namespace {

constexpr int kAnswerWaitMs = 2000;

// The caller's name as the board keeps it (code page 437), for a UTF-8 terminal.
std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += Cp437ToUtf8(static_cast<uint8_t>(c));
  return out;
}

}  // namespace

// For root, the directories of every user too: boards run their doors as a user of their own,
// often without a login session.
std::vector<std::string> WatcherDirectories() {
  std::vector<std::string> dirs = WatchDirectories();
  std::string named;
  if (geteuid() != 0 || (environment::Get("QSCAN_WATCH_DIR", &named) && !named.empty()))
    return dirs;
  for (const char* pattern : {"/run/user/*/quillscan", "/tmp/quillscan-*"}) {
    glob_t g{};
    if (glob(pattern, 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        // Only a directory owned by the user its name gives.
        std::string dir = g.gl_pathv[i];
        unsigned uid = 0;
        char end = 0;
        bool named = std::sscanf(dir.c_str(), "/run/user/%u/quillscan%c", &uid, &end) == 1 ||
                     std::sscanf(dir.c_str(), "/tmp/quillscan-%u%c", &uid, &end) == 1;
        struct stat st {};
        if (named && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
            std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
          dirs.push_back(dir);
      }
    }
    globfree(&g);
  }
  return dirs;
}

int64_t WatchNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WatchWriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int WatchConnect(const std::string& path) {
  sockaddr_un a{};
  if (!WatchAddress(path, &a)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

std::string WatchHello(uint8_t type) {
  std::string m;
  WatchEncode(type, std::string(1, static_cast<char>(kWatchVersion)), &m);
  return m;
}

// The next message from the door within ms; false at the end of the stream or the time.
bool WatchReadMessage(int fd, WatchDecoder* d, int ms, uint8_t* type, std::string* payload) {
  const int64_t until = WatchNowMs() + ms;
  while (!WatchNext(d, {}, type, payload)) {
    pollfd p{fd, POLLIN, 0};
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
  int64_t s = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld", seconds < 0 ? "-" : "",
                static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

int WatchList() {
  std::map<int, WatchStatus> nodes;
  for (const std::string& dir : WatcherDirectories()) {
    DIR* dp = opendir(dir.c_str());
    if (dp == nullptr) continue;
    while (dirent* e = readdir(dp)) {
      int node = -1;
      char tail = 0;
      if (std::sscanf(e->d_name, "node%d.soc%c", &node, &tail) != 2 || tail != 'k') continue;
      int fd = WatchConnect(dir + "/" + e->d_name);
      if (fd < 0) continue;  // left by a run that ended, or not ours
      WatchDecoder d;
      uint8_t type = 0;
      std::string p;
      WatchStatus st;
      if (WatchWriteAll(fd, WatchHello(kWatchQuery)) &&
          WatchReadMessage(fd, &d, kAnswerWaitMs, &type, &p) && type == kWatchStatus &&
          WatchDecodeStatus(p, &st))
        nodes.emplace(node, st);
      close(fd);
    }
    closedir(dp);
  }
  if (nodes.empty()) {
    std::printf("No node is running.\n");
    return 0;
  }
  std::printf("Node  %-36s %9s %6s\n", "Caller", "Time left", "Idle");
  for (const auto& [node, st] : nodes)
    std::printf("%4d  %-36s %9s %6s\n", node, Utf8(st.caller).c_str(),
                MinSec(st.seconds_left).c_str(), MinSec(st.idle_seconds).c_str());
  return 0;
}

}  // namespace plat::linux_platform
