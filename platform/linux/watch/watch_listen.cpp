#include "platform/linux/watch/watch_listen.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/linux/base/environment.h"
#include "platform/linux/base/watch_dir.h"
#include "platform/platform.h"

namespace plat::linux_platform {

namespace {

// To the sysop on standard error, never on the caller's line (the table's sysop_diagnostic).
void Complain(const std::string& text) {
  Active().sysop_diagnostic("qscan: " + text);
  LogDiagnostic(text);
}

// Another door answers on the socket: it exists and someone listens.
bool Answers(const sockaddr_un& a) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int r = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  bool alive = r == 0 || errno == EAGAIN || errno == EINPROGRESS;
  close(fd);
  return alive;
}

constexpr const char* kNotWatchable = "; this run cannot be watched";

// The door's own directory, made if missing: a real directory of this user that no one else
// may write (a directory of ours that others may write is tightened). Empty, or why not.
std::string MakeDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) == 0) {
    chmod(dir.c_str(), 0700);  // whatever the umask
    return {};
  }
  if (errno != EEXIST) return "watch directory " + dir + ": " + std::strerror(errno);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    if (fd >= 0) close(fd);
    return "watch directory " + dir + " is not a directory of this user";
  }
  std::string why;
  if ((st.st_mode & 022) != 0 && fchmod(fd, st.st_mode & 07755) != 0)
    why = "watch directory " + dir + " may be written by others: " + std::strerror(errno);
  close(fd);
  return why;
}

// The door's socket in dir: its descriptor, or -1 with why (empty: another door serves it).
int ListenIn(const std::string& path, std::string* why) {
  sockaddr_un a{};
  if (!WatchAddress(path, &a)) {
    *why = path + ": the name is too long";
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  auto bind_now = [&] {
    mode_t old = umask(0177);  // the socket is 0600 from the start
    int r = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    umask(old);
    return r;
  };
  int r = fd < 0 ? -1 : bind_now();
  if (r != 0 && errno == EADDRINUSE) {
    if (Answers(a)) {
      close(fd);
      why->clear();
      return -1;
    }
    unlink(path.c_str());  // left by a door that died
    r = bind_now();
  }
  if (r != 0 || listen(fd, kWatchMaxWatchers) != 0) {
    *why = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int WatchListen(int node, const std::string& tag, std::string* path, struct stat* st) {
  std::string watch;
  if (environment::Get("QSCAN_WATCH", &watch) && watch == "off") return -1;
  std::vector<std::string> why;
  for (const std::string& dir : DoorSocketDirectories()) {
    *path = WatchSocketPath(dir, tag, node);
    std::string problem = MakeDirectory(dir);
    int fd = -1;
    if (problem.empty()) fd = ListenIn(*path, &problem);
    if (fd >= 0 && stat(path->c_str(), st) == 0) return fd;
    if (fd >= 0) {
      problem = *path + ": " + std::strerror(errno);
      close(fd);
    } else if (problem.empty()) {
      Complain(*path + " is served by another door of this node" + kNotWatchable);
      return -1;
    }
    why.push_back(problem);  // the next place, if there is one
  }
  for (size_t i = 0; i < why.size(); ++i)
    Complain(why[i] + (i + 1 == why.size() ? kNotWatchable : ""));
  return -1;
}

}  // namespace plat::linux_platform
