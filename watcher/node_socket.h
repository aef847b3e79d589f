// A node socket reached without trusting its name twice: the place's directory and the socket
// file are opened (no symbolic link followed) and checked on descriptors of their own, the
// connection is made to that very file (through /proc/self/fd, not its name), and the server
// on it is checked by the connection's peer credentials. Without blocking.
#pragma once

#include <sys/types.h>

#include <string>

namespace watcher {

// What the watcher knows of a node socket: where, whose, and once reached which file and
// which server.
struct NodeSocket {
  std::string dir;   // the place's directory
  std::string name;  // the socket's name in it
  uid_t uid = 0;     // the user the place stands for
  dev_t dev = 0;     // the socket file reached (ino 0: none yet)
  ino_t ino = 0;
  pid_t server = 0;  // the process that served it (0: none yet)
  std::string Path() const { return dir + "/" + name; }
};

enum class ReachStep {
  kConnected,  // fd is connected to the node's server, checked
  kWaiting,    // the connection is under way: ReachDone once fd is writable
  kAgain,      // the server's queue is full: ReachAgain a little later
  kEnded,      // no one serves the socket (any more): a run that ended
  kFailed,     // why says what is wrong (printable)
};

// One connection to a node socket. Once a file and a server were reached, a later connection
// must reach the same file served by the same process.
struct Reach {
  NodeSocket* sock = nullptr;
  int fd = -1;    // the connection (non-blocking)
  int file = -1;  // the socket file (O_PATH) while the connection waits for room
  std::string why;
};

ReachStep ReachStart(Reach* r, NodeSocket* s);
ReachStep ReachAgain(Reach* r);
ReachStep ReachDone(Reach* r);
// Closes what is open (the connection too, unless it was taken: fd set to -1).
void ReachClose(Reach* r);

}  // namespace watcher
