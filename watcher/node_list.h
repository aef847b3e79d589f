// qscan --watch alone: the nodes running now, of every board, one line each.
#pragma once

namespace watcher {

// Prints the list (and on standard error what could not be asked); the exit code.
int NodeList();

}  // namespace watcher
