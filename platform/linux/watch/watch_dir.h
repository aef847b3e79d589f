// Where the node sockets of the watch live and how they are named: the door's choice of a
// directory and its listening socket there (watch_server.cpp), and the names and addresses
// the watcher (watcher/) reads the same way.
#pragma once

#include <sys/stat.h>
#include <sys/un.h>

#include <string>
#include <vector>

namespace plat::linux_platform {

// Watchers a door serves at once; also its socket's backlog.
constexpr int kWatchMaxWatchers = 8;

// The directories of the node sockets in order of preference (QSCAN_WATCH_DIR alone, or
// $XDG_RUNTIME_DIR/quillscan, /run/quillscan, /tmp/quillscan-UID): the door takes the first it
// may use, a watcher looks in each.
std::vector<std::string> DoorSocketDirectories();
// The real path of a directory ("" is the current one), or dir itself when it has none.
std::string WatchRealPath(const std::string& dir);
// The board's part of a socket's name: the last part of the directory's real path (letters,
// digits and _, at most 16) and a mark of the whole path, "tg-1a2b3c4d".
std::string WatchBoardTag(const std::string& board_dir);
// dir/nodeN.TAG.sock (dir/nodeN.sock with no tag, as doors before boards had their own).
std::string WatchSocketPath(const std::string& dir, const std::string& tag, int node);
// The address of a socket path; false when the path is too long for one.
bool WatchAddress(const std::string& path, struct sockaddr_un* a);
// The door's listening socket of its node on its board (non-blocking), with its path and
// identity; -1 (and lines on standard error saying why, unless the watch is off) when there
// is none.
int WatchListen(int node, const std::string& tag, std::string* path, struct stat* st);

}  // namespace plat::linux_platform
