/*
 * Reads the command line and runs the node list when no argument follows --watch, or attaches to
 * one node; whatever does not parse ends in the usage text and exit code 1.
 */
#include "watcher/watcher.h"

#include <cstdio>
#include <string>

#include "watcher/attach.h"
#include "watcher/node_list.h"

namespace watcher {

namespace {

int Usage() {
  std::fprintf(stderr,
               "qscan: usage: qscan --watch [node]  (also --watch BOARD:node, --watch --board DIR"
               " node, --watch SOCKET)\n");
  return 1;
}

}  // namespace

int WatcherMain(int argc, char** argv) {
  if (argc == 2) return NodeList();
  std::string board, board_dir, wanted;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--board" && i + 1 < argc && board_dir.empty()) {
      board_dir = argv[++i];
    } else if (wanted.empty() && !arg.empty() && arg[0] != '-') {
      wanted = arg;
    } else {
      // An empty wanted holds no number, so the parse below fails and ends in Usage.
      wanted.clear();
      break;
    }
  }
  // The last colon splits, so a:b:3 is board a:b, node 3.
  size_t colon = wanted.rfind(':');
  std::string number = colon == std::string::npos ? wanted : wanted.substr(colon + 1);
  if (colon != std::string::npos && board_dir.empty()) board = wanted.substr(0, colon);
  const size_t name_at = wanted.rfind('/');
  int from_name = -1;
  if (name_at != std::string::npos && board_dir.empty() && wanted.size() > 5 &&
      wanted.compare(wanted.size() - 5, 5, ".sock") == 0 &&
      std::sscanf(wanted.c_str() + name_at + 1, "node%d", &from_name) == 1) {
    // For /run/x/node7.sock the whole path becomes the board and number is "7".
    board = wanted;  // a node socket's path, as a list of boards gives it
    number = std::to_string(from_name);
    colon = 0;
  }
  int node = -1;
  char extra = 0;
  // extra catches trailing characters: 3x converts two items and is refused, as is :3 with its
  // empty board.
  if (std::sscanf(number.c_str(), "%d%c", &node, &extra) == 1 && node >= 0 && node <= 255 &&
      (colon == std::string::npos || !board.empty()))
    return AttachNode(node, board, board_dir);
  return Usage();
}

}  // namespace watcher
