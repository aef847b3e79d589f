// The sysop's side of the watch: qscan --watch lists the nodes running now; qscan --watch N
// shows node N's local screen on this terminal, live, and types for it. Ctrl-] then Ctrl-C
// sends a Ctrl-Break, Ctrl-] twice a Ctrl-], Ctrl-] and any other key (or nothing within a
// second) lets the node go again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/watch_proto.h"

namespace plat::linux_platform {

// Runs the command (argv[1] is "--watch") and returns the exit code.
int WatchMain(int argc, char** argv);

// Shared by the watcher's files. The node list (qscan --watch) and its exit code.
int WatchList();
// The directories a watcher looks in: WatchDirectories(), and for root those of every user.
std::vector<std::string> WatcherDirectories();
int64_t WatchNowMs();
// Writes all of data to a socket or a terminal; false when it is gone.
bool WatchWriteAll(int fd, std::string_view data);
// A connected socket to path, or -1 with errno.
int WatchConnect(const std::string& path);
// The first message of a watcher: kWatchAttach or kWatchQuery with our version.
std::string WatchHello(uint8_t type);
// The next message from the door within ms; false at the end of the stream or of the time.
bool WatchReadMessage(int fd, WatchDecoder* d, int ms, uint8_t* type, std::string* payload);

}  // namespace plat::linux_platform
