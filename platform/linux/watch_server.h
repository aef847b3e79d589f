// The door's side of the watch: its local screen published on a Unix socket of the node, for
// any number of the sysop's watchers (qscan --watch N), and the keys they type taken in as
// local keys. Serviced from the platform's own waits: no thread, and a timer only while a
// connection has yet to say what it wants.
#pragma once

#include <poll.h>

#include <string>

#include "platform/linux/watch_dir.h"
#include "platform/linux/watch_proto.h"

namespace plat::linux_platform {

// A connection that has neither attached nor asked by then is closed.
constexpr int kWatchHelloWaitMs = 2000;
constexpr int kWatchPollMax = 2 + kWatchMaxWatchers;  // the socket, its watchers, a timer

// The door's node, caller, clock and board for the node list; the socket is opened once the door is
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

}  // namespace plat::linux_platform
