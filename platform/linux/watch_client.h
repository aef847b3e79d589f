// The sysop's side of the watch: qscan --watch lists the nodes running now; qscan --watch N
// shows node N's local screen on this terminal, live, and types for it. Ctrl-] then Ctrl-C
// sends a Ctrl-Break, Ctrl-] twice a Ctrl-], Ctrl-] and any other key (or nothing within a
// second) lets the node go again.
#pragma once

namespace plat::linux_platform {

// Runs the command (argv[1] is "--watch") and returns the exit code.
int WatchMain(int argc, char** argv);

}  // namespace plat::linux_platform
