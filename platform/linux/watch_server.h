// The door's side of the watch: its local screen published on a Unix socket of the node, for
// any number of the sysop's watchers (qscan --watch N), and the keys they type taken in as
// local keys. Serviced from the platform's own waits: no thread, no timer.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <string>
#include <vector>

#include "platform/linux/watch_proto.h"

namespace plat::linux_platform {

// How many descriptors WatchPollFds may add at most.
constexpr int kWatchMaxWatchers = 8;
constexpr int kWatchPollMax = 1 + kWatchMaxWatchers;

// The door's node, caller and clock for the node list; the socket is opened once the door is
// open and a source is set (QSCAN_WATCH=off: never).
using WatchStatusFn = WatchStatus (*)();
void WatchSetStatusSource(WatchStatusFn fn);

// Adds the listening socket and the watchers' sockets to a poll set (at most kWatchPollMax);
// returns how many. WatchOnReady acts on what poll() found on them.
int WatchPollFds(pollfd* fds);
void WatchOnReady(const pollfd* fds, int n);

// True while a watcher is attached (the screen is then tracked even without a terminal).
bool WatchActive();
// Sends each attached watcher what changed on the screen since its last frame.
void WatchPublish();
// Moves the keys that watchers typed to *keys; true when one of them sent a Ctrl-Break.
bool WatchTakeKeys(std::string* keys);
// The end of the call: the last frame and a goodbye to every watcher, the socket removed.
void WatchStop();

// The directory of the node sockets for the door (QSCAN_WATCH_DIR, $XDG_RUNTIME_DIR/quillscan,
// /run/quillscan when writable, /tmp/quillscan-UID), and every one of them a watcher looks in.
std::string WatchDirectory();
std::vector<std::string> WatchDirectories();
std::string WatchSocketPath(const std::string& dir, int node);
// The address of a socket path; false when the path is too long for one.
bool WatchAddress(const std::string& path, struct sockaddr_un* a);
// The door's listening socket of its node (non-blocking), with its path and identity; -1 (and
// a line on standard error saying why, unless the watch is off) when there is none.
int WatchListen(int node, std::string* path, struct stat* st);

}  // namespace plat::linux_platform
