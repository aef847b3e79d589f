// The sysop's terminal written without blocking: a descriptor of our own on it, opened afresh
// in non-blocking mode (so that the shell's descriptor keeps its mode), and what the terminal
// has not taken yet, at most kTermOutBound bytes. A pipe is written the same way (a reader who
// stops holds nothing up); a socket (the journal) is sent without blocking; a terminal or pipe
// that cannot be opened afresh (no /proc, no right to open it) or a file is written on the
// standard descriptor itself.
#pragma once

#include <cstddef>
#include <string_view>

namespace plat::linux_platform {

constexpr size_t kTermOutBound = 64 * 1024;

// Writes go to std_fd (1 or 2) from now on; what waited for the one before gets up to wait_ms.
void TermOutTarget(int std_fd, int wait_ms);
// Queues data and writes what the terminal takes now. False when data was dropped because it
// would pass the bound: what the terminal shows is then behind.
bool TermOutSend(std::string_view data);
// Writes what waits, as far as the terminal takes it now; true when nothing is left.
bool TermOutPush();
// Waits up to max_ms for the terminal to take what is left; an interrupt (loop.h) ends the wait.
void TermOutPushWithin(int max_ms);
// True once after a write failed (the terminal gone): what it shows is unknown.
bool TermOutTakeFailure();
// Forgets what waits.
void TermOutDiscard();
// The descriptor written (-1 none); the same while output waits for room (-1 otherwise).
int TermOutFd();
int TermOutPendingFd();

}  // namespace plat::linux_platform
