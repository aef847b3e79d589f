// The process: its set-up (StartProcess, for Start in linux_platform.h) and its end (the exit
// sequence).
#pragma once

#include "codec/watch_proto.h"
#include "platform/platform.h"

namespace plat::linux_platform {

// Start (linux_platform.h) with the table of services to install.
void StartProcess(int argc, char** argv, const Ops& table);
// SetCallStatus (linux_platform.h): what the watch socket tells a watcher's node list.
void SetCallStatusOp(WatchStatus (*status)());

// The table's end of the process: what the line has queued is still sent (for at most two
// seconds), the sysop's terminal is put back, the runtime's report written to standard error.
[[noreturn]] void ExitProcessOp(int code);

// The line of the call is known: the descriptors serial Init opened (-1, -1 for none: a port
// that cannot be reached, or a local call). Decides once where the sysop's text goes, and
// takes the sysop's terminal for the screen and the keys when it is not the line.
void LineDecided(int in_fd, int out_fd);
// The table's line_port: a local call (-1) is decided here, a remote one by serial Init.
void LinePortOp(int port);

}  // namespace plat::linux_platform
