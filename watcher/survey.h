// The node sockets the watcher finds, each asked for its status; a connection to one and the
// messages on it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/watch_proto.h"

namespace watcher {

using plat::linux_platform::WatchDecoder;
using plat::linux_platform::WatchStatus;

// How long a door may take to take a connection and answer it, all in all.
constexpr int kAnswerWaitMs = 2000;

// A node socket the watcher found, and what asking it came to.
struct FoundNode {
  enum class State { kAsking, kAnswered, kRefused, kEnded, kProblem };
  std::string path;
  std::string tag;  // the board's part of the name; empty for a door that gives none
  int node = 0;
  uid_t uid = 0;  // the user its place stands for
  State state = State::kAsking;
  std::string why;  // the refusal (kRefused) or what is wrong (kProblem), printable
  WatchStatus status;
  bool has_board = false;  // status.board and board_dir were sent
};
struct Survey {
  std::vector<FoundNode> found;        // by node, then path
  std::vector<std::string> looked_in;  // the directories looked in
  std::vector<std::string> notes;      // places not looked in and why (printable)
};
// Every node socket (node -1) or those of one node in the places to search (places.h), each
// asked for its status at once and all within kAnswerWaitMs.
Survey AskNodes(int node);
// The board of a node as a list shows it, with the owner of its place when asked to.
std::string FoundLabel(const FoundNode& f, bool with_owner);

int64_t NowMs();
// Writes all of data to a socket or a terminal; false when it is gone.
bool WriteAll(int fd, std::string_view data);
// A connected (blocking) socket to f's node, its server checked, by until (NowMs); -1 with
// why.
int ConnectTo(const FoundNode& f, int64_t until, std::string* why);
// The first message of a watcher: kWatchAttach or kWatchQuery with our version.
std::string Hello(uint8_t type);
// The next message from the door within ms; false at the end of the stream or of the time.
bool ReadMessage(int fd, WatchDecoder* d, int ms, uint8_t* type, std::string* payload);

}  // namespace watcher
