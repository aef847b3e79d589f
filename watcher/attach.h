// qscan --watch N: node N's local screen on this terminal, live, and the sysop's keys typed
// for it. Ctrl-] then Ctrl-C sends a Ctrl-Break, Ctrl-] twice a Ctrl-], Ctrl-] and any other
// key (or nothing within a second) lets the node go again.
#pragma once

#include <string>

namespace watcher {

// Watches node on the board named (a tag, a name, a directory or a socket's path; empty:
// the only one running that node) or on the board in board_dir; the exit code.
int AttachNode(int node, const std::string& board, const std::string& board_dir);

}  // namespace watcher
