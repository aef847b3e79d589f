// The event loop: the one place the process sleeps. The loop knows no source by name. A source
// registers itself (LoopAdd) with a descriptor, the events it wants, a time it is due, what to
// do when the descriptor is ready, what to do before the sleep, and a data pointer of its own;
// the wake pipe, the sysop's keyboard and terminal, the caller's line, the watch listener and
// each watcher are sources. A wait runs every source's before-sleep hook in rank order (a
// source with output queued writes it there and wants room only while bytes remain), then
// sleeps until a descriptor is ready, the first due time, or the wait's own bound, and hands
// what was found to the sources' ready hooks.
#pragma once

#include <cstdint>

#include "platform/linux/base/loop_events.h"

namespace plat::linux_platform {

// The kinds of wait (a wait's "asked" set): a wait for keys or the line returns as soon as
// such a source has something to act on; a delay asks for neither.
enum WaitOn : unsigned { kWaitNone = 0, kWaitKeys = 1, kWaitLine = 2 };

struct LoopSource {
  int fd = -1;        // polled while want is not 0; -1 none
  unsigned want = 0;  // kLoopIn | kLoopOut | kLoopPeerEnd
  int64_t due = -1;   // MonotonicMs() by which the wait ends for it; -1 never
  // Before the sleep (may be null): writes what is queued, and sets fd, want and due for this
  // wait. asked is the wait's WaitOn set. True: something is there to act on, the wait
  // returns without sleeping (and later sources' hooks are not run).
  bool (*before_sleep)(LoopSource* self, unsigned asked) = nullptr;
  // The descriptor was ready, or the due time came (may be null). got: LoopEvent bits.
  void (*ready)(LoopSource* self, unsigned got) = nullptr;
  void* data = nullptr;
  int rank = 0;  // before-sleep hooks run in rising rank; equal ranks in the order added
};

// The ranks the platform's sources use: the line's output before the screen, so that a caller
// typing fast gets each echo without waiting for the sysop's screen, which follows within a
// frame; the hang-up check after both; what was typed and received after that.
constexpr int kRankLineOut = 10;
constexpr int kRankScreen = 20;
constexpr int kRankWake = 30;
constexpr int kRankKeys = 40;
constexpr int kRankLineIn = 50;
constexpr int kRankWatch = 60;

// Adds a source (once; adding it again does nothing) and takes it away. A source may be
// taken away from within a hook.
void LoopAdd(LoopSource* s);
void LoopRemove(LoopSource* s);

// Runs the before-sleep hooks, then sleeps until a descriptor is ready, a due time, or max_ms
// (-1: no bound), and runs the ready hooks of what it found.
void Wait(int max_ms, unsigned asked);

// Waits in the loop, every source served, until fd has what want asks for (1), the monotonic
// deadline passes (0) or LoopInterrupted() (-1).
int LoopWaitUntil(int fd, unsigned want, int64_t deadline);

// Runs the before-sleep hooks of a wait that asks for nothing, without the sleep.
void LoopBeforeSleep();

// What ends every wait at once, whatever it waits for (a hang-up signal, a Ctrl-Break): set by
// the process; false while none is set.
void LoopSetInterrupt(bool (*interrupted)());
bool LoopInterrupted();

int64_t MonotonicMs();

}  // namespace plat::linux_platform
