#include "watcher/places.h"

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

std::string PlaceProblem(const Place& place, bool* quiet) {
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
    return place.dir + " belongs to " + UserName(st.st_uid) + ", not " + UserName(place.uid);
  }
  if ((st.st_mode & 022) != 0) return place.dir + " may be written by others";
  return {};
}

std::string SocketProblem(const std::string& path, uid_t uid) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISSOCK(st.st_mode)) return path + " is not a socket";
  if (st.st_uid != uid)
    return path + " belongs to " + UserName(st.st_uid) + ", not " + UserName(uid);
  return {};
}

std::string PeerProblem(int fd, const std::string& path, uid_t uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return path + ": " + std::strerror(errno);
  if (cred.uid == geteuid() || cred.uid == 0 || cred.uid == uid) return {};
  return path + " is served by " + UserName(cred.uid) + ", not " + UserName(uid);
}

// The user's own directories; with one named, it alone, standing for its owner. For root, the
// directories of every user too, each standing for the user its name gives: boards run their
// doors as a user of their own, often without a login session.
std::vector<Place> SearchPlaces() {
  std::vector<Place> places;
  std::string named;
  if (plat::environment::Get("QSCAN_WATCH_DIR", &named) && !named.empty()) {
    struct stat st {};
    places.push_back({named, lstat(named.c_str(), &st) == 0 ? st.st_uid : geteuid()});
    return places;
  }
  for (const std::string& dir : plat::linux_platform::DoorSocketDirectories())
    places.push_back({dir, geteuid()});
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
          places.push_back({dir, static_cast<uid_t>(uid)});
      }
    }
    globfree(&g);
  }
  return places;
}

}  // namespace watcher
