// The door's listening socket of the watch, in the first directory of DoorSocketDirectories
// (base/watch_dir.h) it may use.
#pragma once

#include <sys/stat.h>

#include <string>

namespace plat::linux_platform {

// The door's listening socket of its node on its board (non-blocking), with its path and
// identity; -1 (and lines on standard error saying why, unless the watch is off) when there
// is none.
int WatchListen(int node, const std::string& tag, std::string* path, struct stat* st);

}  // namespace plat::linux_platform
