// Where the watcher looks for node sockets, and what it trusts of what it finds there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace watcher {

// A directory the watcher looks in and the user it stands for: it must be a real directory of
// that user that no one else may write, each socket in it a socket of that user, and the
// server on it that user, root or the watcher's own.
struct Place {
  std::string dir;
  uid_t uid = 0;
};
// The door's candidates (DoorSocketDirectories) as the watcher's user; QSCAN_WATCH_DIR
// standing for its owner; for root also /run/user/UID/quillscan and /tmp/quillscan-UID of
// every user, each standing for UID.
std::vector<Place> SearchPlaces();

// Why the place is no place to look in; empty when it is one. *quiet: a place that is simply
// not ours (missing, or root's own), not worth a word.
std::string PlaceProblem(const Place& place, bool* quiet);
// Why the socket at path is not one of uid's; empty when it is.
std::string SocketProblem(const std::string& path, uid_t uid);
// Why the server on the connected socket fd is not trusted: another user than us, root or
// the place's owner uid. Empty when it is.
std::string PeerProblem(int fd, const std::string& path, uid_t uid);

}  // namespace watcher
