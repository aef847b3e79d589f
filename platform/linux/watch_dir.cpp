// Where the node sockets of the watch live, and the door's listening socket of its node.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/linux/environment.h"
#include "platform/linux/sysop_out.h"
#include "platform/linux/watch_server.h"

namespace plat::linux_platform {

namespace {

std::string Env(const char* name) {
  std::string v;
  environment::Get(name, &v);
  return v;
}

// To the sysop on standard error, never on the caller's line (sysop_out.h).
void Complain(const std::string& text) {
  SysopDiagnosticOp("qscan: " + text);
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

bool MakeDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) == 0) {
    chmod(dir.c_str(), 0700);  // whatever the umask
    return true;
  }
  struct stat st {};
  if (errno != EEXIST || lstat(dir.c_str(), &st) != 0) {
    Complain("watch directory " + dir + ": " + std::strerror(errno) + kNotWatchable);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    Complain("watch directory " + dir + " is not a directory of this user" + kNotWatchable);
    return false;
  }
  return true;
}

}  // namespace

// Candidates in order of preference; the first is the door's unless a directory was named.
std::vector<std::string> WatchDirectories() {
  std::string named = Env("QSCAN_WATCH_DIR");
  if (!named.empty()) return {named};
  std::vector<std::string> dirs;
  std::string xdg = Env("XDG_RUNTIME_DIR");
  if (!xdg.empty()) dirs.push_back(xdg + "/quillscan");
  dirs.push_back("/run/quillscan");
  dirs.push_back("/tmp/quillscan-" + std::to_string(geteuid()));
  return dirs;
}

std::string WatchDirectory() {
  std::vector<std::string> dirs = WatchDirectories();
  if (dirs.front() != "/run/quillscan") return dirs.front();
  // /run/quillscan only when it may be written: it is there for us, or /run lets us make it.
  bool usable = access("/run/quillscan", W_OK | X_OK) == 0 ||
                (access("/run/quillscan", F_OK) != 0 && access("/run", W_OK | X_OK) == 0);
  return usable ? dirs.front() : dirs.back();
}

std::string WatchSocketPath(const std::string& dir, int node) {
  return dir + "/node" + std::to_string(node) + ".sock";
}

bool WatchAddress(const std::string& path, sockaddr_un* a) {
  *a = sockaddr_un{};
  a->sun_family = AF_UNIX;
  if (path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int WatchListen(int node, std::string* path, struct stat* st) {
  if (Env("QSCAN_WATCH") == "off") return -1;
  const std::string dir = WatchDirectory();
  *path = WatchSocketPath(dir, node);
  const std::string why = kNotWatchable;
  sockaddr_un a{};
  if (!WatchAddress(*path, &a)) {
    Complain(*path + ": the name is too long" + why);
    return -1;
  }
  if (!MakeDirectory(dir)) return -1;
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
      Complain(*path + " is served by another door of this node" + why);
      return -1;
    }
    unlink(path->c_str());  // left by a door that died
    r = bind_now();
  }
  if (r != 0 || listen(fd, kWatchMaxWatchers) != 0 || stat(path->c_str(), st) != 0) {
    Complain(*path + ": " + std::strerror(errno) + why);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace plat::linux_platform
