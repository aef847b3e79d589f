// The sysop's watcher, qscan --watch: the nodes running now, of every board; qscan --watch N
// (BOARD:N or --board DIR N when several boards run a node N) shows node N's local screen on
// this terminal, live, and types for it. The door's side of the watch is in platform/linux
// (watch_server, watch_dir); both speak the messages of codec/watch_proto.h.
#pragma once

namespace watcher {

// Runs the command (argv[1] is "--watch") and returns the exit code.
int WatcherMain(int argc, char** argv);

}  // namespace watcher
