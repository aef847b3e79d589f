// The node sockets the watcher finds, each asked for its status: a bounded number at a time,
// every one within its own bound, each sleeping in the event loop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/watch_proto.h"
#include "watcher/ask_order.h"
#include "watcher/node_socket.h"
#include "watcher/places.h"

namespace watcher {

using plat::linux_platform::WatchDecoder;
using plat::linux_platform::WatchStatus;

// How long a door may take to take a connection and answer it, all in all.
constexpr int kAnswerWaitMs = 2000;

// A node socket the watcher found, and what asking it came to.
struct FoundNode {
  enum class State { kAsking, kAnswered, kRefused, kEnded, kProblem, kPassedOver };
  NodeSocket sock;
  std::string tag;  // the board's part of the name; empty for a door that gives none
  int node = 0;
  size_t place = 0;  // in Survey::places
  State state = State::kAsking;
  std::string why;  // the refusal (kRefused) or what is wrong (kProblem), printable
  WatchStatus status;
  bool has_board = false;  // status.board and board_dir were sent
  // The socket's path, printable.
  std::string Shown() const;
};
struct Survey {
  std::vector<Place> places;
  std::vector<FoundNode> found;        // by node, then path
  std::vector<std::string> looked_in;  // the directories looked in (printable)
  std::vector<std::string> notes;      // places not looked in and why (printable)
};
// Every node socket (node -1) or those of one node in the places to search (places.h), each
// asked for its status.
Survey AskNodes(int node);

// The user whose node f is: its socket's, its server's.
inline uid_t Owner(const FoundNode& f) {
  return f.sock.uid;
}
// Whether f's owner is the owner of the board directory it names, or the user the watcher
// stands for: a node of anyone else is its owner's, whatever board it names.
bool OfItsBoard(const FoundNode& f);
// The board of a node as a list shows it (printable), with its owner when asked to.
std::string FoundLabel(const FoundNode& f, bool with_owner);

// The first message of a watcher: kWatchAttach or kWatchQuery with our version.
std::string Hello(uint8_t type);

}  // namespace watcher
