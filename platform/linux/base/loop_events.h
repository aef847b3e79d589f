// What a descriptor is waited for and what was found on it, in the event loop (loop.h) and
// the bounded waits (deadline_io.h).
#pragma once

namespace plat::linux_platform {

// What a source wants of its descriptor, and what the ready hook is told it got.
enum LoopEvent : unsigned {
  kLoopIn = 1,       // input, or the peer's end
  kLoopOut = 2,      // room to write
  kLoopPeerEnd = 4,  // the peer shut its side (sockets)
  kLoopHangUp = 8,   // got only: a hang-up or an error on the descriptor
  kLoopDue = 16,     // got only: the source's due time has come
};

// A descriptor looked at outside the sources (deadline_io.h): what it wants, the LoopEvent bits
// it got.
struct LoopFd {
  int fd;
  unsigned want;
  unsigned got;
};

}  // namespace plat::linux_platform
