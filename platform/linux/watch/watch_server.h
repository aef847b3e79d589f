// The door's side of the watch: its local screen published on a Unix socket of the node, for
// any number of the sysop's watchers (qscan --watch N), and the keys they type taken in as
// local keys. Serviced from the platform's own waits: no thread, and a due time only while a
// connection has yet to say what it wants.
#pragma once

#include <sys/stat.h>
#include <sys/un.h>

#include <string>
#include <string_view>
#include <vector>

#include "codec/watch_proto.h"
#include "platform/linux/base/watch_dir.h"

namespace plat::linux_platform {

// A connection that has neither attached nor asked by then is closed.
constexpr int kWatchHelloWaitMs = 2000;

// The door's node, caller, clock and board for the node list; the socket is opened (by a wait
// of the event loop, loop.h) once the door is open and a source is set (QSCAN_WATCH=off:
// never). The listening socket and each watcher's connection are sources of the loop.
using WatchStatusFn = WatchStatus (*)();
void WatchSetStatusSource(WatchStatusFn fn);
// Where the keys watchers type go as they come (brk: a Ctrl-Break among them); without one
// they wait (a bounded few) until one is set.
void WatchOnKeys(void (*fn)(std::string_view keys, bool brk));

// True while a watcher is attached (the screen is then tracked even without a terminal).
bool WatchActive();
// Sends each attached watcher what changed on the screen since its last frame.
void WatchPublish();
// The end of the call: the last frame and a goodbye to every watcher, the socket removed.
void WatchStop();

}  // namespace plat::linux_platform
