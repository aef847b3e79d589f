#include "watcher/places.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/base/environment.h"
#include "platform/linux/base/watch_dir.h"
#include "watcher/text.h"

namespace watcher {

namespace {

// The directory named by QSCAN_WATCH_DIR, empty when none is.
std::string NamedDirectory() {
  std::string named;
  plat::environment::Get("QSCAN_WATCH_DIR", &named);
  return named;
}

}  // namespace

bool StandsFor(uid_t uid) {
  if (uid == geteuid()) return true;
  const std::string named = NamedDirectory();
  struct stat st {};
  return !named.empty() && lstat(named.c_str(), &st) == 0 && st.st_uid == uid;
}

int OpenPlace(const Place& place, std::string* why, bool* quiet) {
  *quiet = false;
  const std::string shown = Printable(place.dir);
  const int fd = open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) {
    const int err = errno;
    struct stat link {};
    *quiet = err == ENOENT;
    if (lstat(place.dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      *why = shown + " is a symbolic link";
    } else if (err == ENOTDIR) {
      *why = shown + " is not a directory";
    } else {
      *why = shown + ": " + std::strerror(err);
    }
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    *why = shown + ": " + std::strerror(errno);
  } else if (st.st_uid != place.uid) {
    *quiet = st.st_uid == 0;
    *why = shown + " belongs to " + UserName(st.st_uid) + ", not " + UserName(place.uid);
  } else if ((st.st_mode & 022) != 0) {
    *why = shown + " may be written by others";
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

std::string PlaceProblem(const Place& place, bool* quiet) {
  std::string why;
  const int fd = OpenPlace(place, &why, quiet);
  if (fd >= 0) close(fd);
  return why;
}

std::string SocketProblem(const std::string& path, const struct stat& st, uid_t uid) {
  if (!S_ISSOCK(st.st_mode)) return Printable(path) + " is not a socket";
  if (st.st_uid != uid)
    return Printable(path) + " belongs to " + UserName(st.st_uid) + ", not " + UserName(uid);
  return {};
}

std::string SocketProblem(const std::string& path, uid_t uid) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Printable(path) + ": " + std::strerror(errno);
  return SocketProblem(path, st, uid);
}

std::string PeerProblem(int fd, const std::string& path, uid_t uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return Printable(path) + ": " + std::strerror(errno);
  if (cred.uid == geteuid() || cred.uid == 0 || cred.uid == uid) return {};
  return Printable(path) + " is served by " + UserName(cred.uid) + ", not " + UserName(uid);
}

// The user's own directories; with one named, it alone, standing for its owner. For root, the
// directories of every user too, each standing for the user its name gives: boards run their
// doors as a user of their own, often without a login session.
std::vector<Place> SearchPlaces() {
  std::vector<Place> places;
  const std::string named = NamedDirectory();
  if (!named.empty()) {
    struct stat st {};
    places.push_back({named, lstat(named.c_str(), &st) == 0 ? st.st_uid : geteuid(), true});
    return places;
  }
  for (const std::string& dir : plat::linux_platform::DoorSocketDirectories())
    places.push_back({dir, geteuid(), true});
  if (geteuid() != 0) return places;
  for (const char* pattern : {"/run/user/*/quillscan", "/tmp/quillscan-*"}) {
    glob_t g{};
    if (glob(pattern, 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        std::string dir = g.gl_pathv[i];
        unsigned uid = 0;
        char end = 0;
        bool named_uid = std::sscanf(dir.c_str(), "/run/user/%u/quillscan%c", &uid, &end) == 1 ||
                         std::sscanf(dir.c_str(), "/tmp/quillscan-%u%c", &uid, &end) == 1;
        if (named_uid && std::none_of(places.begin(), places.end(),
                                      [&](const Place& p) { return p.dir == dir; }))
          places.push_back({dir, static_cast<uid_t>(uid), false});
      }
    }
    globfree(&g);
  }
  return places;
}

}  // namespace watcher
