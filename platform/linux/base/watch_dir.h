// Where the node sockets of the watch live: the door's choice of a directory and its socket
// there (platform/linux/watch), and the watcher (watcher/) look in the same places, named
// as codec/watch_names.h names them.
#pragma once

#include <string>
#include <vector>

#include "codec/watch_names.h"

namespace plat::linux_platform {

// The directories of the node sockets in order of preference (QSCAN_WATCH_DIR alone, or
// $XDG_RUNTIME_DIR/quillscan, /run/quillscan, /tmp/quillscan-UID): the door takes the first it
// may use, a watcher looks in each.
std::vector<std::string> DoorSocketDirectories();
// The real path of a directory ("" is the current one), or dir itself when it has none.
std::string WatchRealPath(const std::string& dir);
// The board's part of a socket's name, from the directory's real path (WatchBoardTagOf).
std::string WatchBoardTag(const std::string& board_dir);

}  // namespace plat::linux_platform
