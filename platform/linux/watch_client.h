// The sysop's side of the watch: qscan --watch lists the nodes running now, of every board;
// qscan --watch N (BOARD:N or --board DIR N when several boards run a node N) shows node N's
// local screen on this terminal, live, and types for it. Ctrl-] then Ctrl-C sends a
// Ctrl-Break, Ctrl-] twice a Ctrl-], Ctrl-] and any other key (or nothing within a second)
// lets the node go again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/watch_proto.h"

namespace plat::linux_platform {

// Runs the command (argv[1] is "--watch") and returns the exit code.
int WatchMain(int argc, char** argv);

// Shared by the watcher's files. The node list (qscan --watch) and its exit code.
int WatchList();

// How long a door may take to take a connection and answer it, all in all.
constexpr int kWatchAnswerWaitMs = 2000;

// A directory a watcher looks in and the user it stands for: it must be a real directory of
// that user that no one else may write, each socket in it a socket of that user, and the
// server on it that user, root or the watcher's own.
struct WatchPlace {
  std::string dir;
  uid_t uid = 0;
};
// WatchDirectories() as the watcher's user; QSCAN_WATCH_DIR standing for its owner; for root
// also /run/user/UID/quillscan and /tmp/quillscan-UID of every user, each standing for UID.
std::vector<WatchPlace> WatcherPlaces();

// A node socket a watcher found, and what asking it came to.
struct WatchFound {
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
struct WatchSurvey {
  std::vector<WatchFound> found;       // by node, then path
  std::vector<std::string> looked_in;  // the directories looked in
  std::vector<std::string> notes;      // places not looked in and why (printable)
};
// Every node socket (node -1) or those of one node, each asked for its status at once and
// all within kWatchAnswerWaitMs.
WatchSurvey WatchAsk(int node);
// The board of a node as a list shows it, with the owner of its place when asked to.
std::string WatchFoundLabel(const WatchFound& f, bool with_owner);
// Text from elsewhere for a terminal: printable ASCII, any other byte as '?'.
std::string WatchPrintable(std::string_view text);
std::string WatchUserName(uid_t uid);

int64_t WatchNowMs();
// Writes all of data to a socket or a terminal; false when it is gone.
bool WatchWriteAll(int fd, std::string_view data);
// A connected (blocking) socket to f's node, its server checked, by until (WatchNowMs); -1
// with why.
int WatchConnect(const WatchFound& f, int64_t until, std::string* why);
// The first message of a watcher: kWatchAttach or kWatchQuery with our version.
std::string WatchHello(uint8_t type);
// The next message from the door within ms; false at the end of the stream or of the time.
bool WatchReadMessage(int fd, WatchDecoder* d, int ms, uint8_t* type, std::string* payload);

}  // namespace plat::linux_platform
