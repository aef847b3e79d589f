// How the node sockets of the watch are named: the directories they live in, a board's tag,
// a node's socket path and its address. Pure: the door (platform/linux/watch) and the
// watcher (watcher/) name them alike from what the system told them.
#pragma once

#include <sys/un.h>

#include <string>
#include <vector>

namespace plat::linux_platform {

// Watchers a door serves at once; also its socket's backlog.
constexpr int kWatchMaxWatchers = 8;

// The directories of the node sockets in order of preference: named alone when it is set
// (QSCAN_WATCH_DIR), else xdg_runtime/quillscan when that is set, /run/quillscan and
// /tmp/quillscan-EUID.
std::vector<std::string> WatchSocketDirectories(const std::string& named,
                                                const std::string& xdg_runtime, unsigned euid);
// The board's part of a socket's name from its directory's real path: the path's last part
// (letters, digits and _, at most 16) and a mark of the whole path, "tg-1a2b3c4d".
std::string WatchBoardTagOf(const std::string& real_path);
// dir/nodeN.TAG.sock (dir/nodeN.sock with no tag, as doors before boards had their own).
std::string WatchSocketPath(const std::string& dir, const std::string& tag, int node);
// The address of a socket path; false when the path is too long for one.
bool WatchAddress(const std::string& path, struct sockaddr_un* a);

}  // namespace plat::linux_platform
