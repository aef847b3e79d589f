// Where the watcher looks for node sockets, and what it trusts of what it finds there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace watcher {

// A directory the watcher looks in and the user it stands for: it must be a real directory of
// that user that no one else may write, each socket in it a socket of that user, and the
// server on it that user. ours: a place of the watcher's own user (or the one named), asked
// before any other and never passed over.
struct Place {
  std::string dir;
  uid_t uid = 0;
  bool ours = false;
};
// The door's candidates (DoorSocketDirectories) as the watcher's user; QSCAN_WATCH_DIR
// standing for its owner; for root also /run/user/UID/quillscan and /tmp/quillscan-UID of
// every other user, each standing for UID. The watcher's own come first.
std::vector<Place> SearchPlaces();

// True for the user the watcher stands for: its own, or the owner of QSCAN_WATCH_DIR.
bool StandsFor(uid_t uid);

// The place's directory opened (no symbolic link followed) and checked on that descriptor;
// -1 with why (printable) when it is no place to look in. *quiet: a place that is simply not
// ours (missing, or root's own), not worth a word.
int OpenPlace(const Place& place, std::string* why, bool* quiet);
// The same as a text: why the place is no place to look in; empty when it is one.
std::string PlaceProblem(const Place& place, bool* quiet);
// Why the socket file (path, as lstat or fstat found it at st) is not one of uid's; empty
// when it is. The path is shown printable.
std::string SocketProblem(const std::string& path, const struct stat& st, uid_t uid);
std::string SocketProblem(const std::string& path, uid_t uid);
// Why the server on the connected socket fd is not trusted: another user than us, root or
// the place's owner uid. Empty when it is.
std::string PeerProblem(int fd, const std::string& path, uid_t uid);

}  // namespace watcher
