// Time and waiting: the clocks, and the one wait every sleep of the process goes through.
// The keyboard and the caller's line are sources the wait polls alike; the wake pipe (signals)
// ends any wait. Before it sleeps, a wait sends what the line has queued and draws the screen
// when a frame is due (BeforeWait), and it sleeps no longer than until the next thing due.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace plat::linux_platform {

// The sources a wait can be asked to wake for.
enum WaitOn : unsigned { kWaitNone = 0, kWaitKeys = 1, kWaitLine = 2 };

struct WaitSource {
  int (*fd)();            // the descriptor to poll for input or a hang-up, -1 none
  bool (*ready)();        // something is there to act on: the wait does not sleep
  int (*due_ms)();        // milliseconds until it must be looked at again, -1 never
  void (*take)();         // the descriptor woke the wait: take in what it has
  void (*before_wait)();  // sends what is queued without waiting (may be null)
  // While output waits: the descriptor to poll for room, -1 none; room or the peer's end found
  // there goes to before_wait (may be null).
  int (*room_fd)() = nullptr;
};

// Sets (nullptr: takes away) the source for kWaitKeys or kWaitLine.
void SetWaitSource(WaitOn which, const WaitSource* source);

// Before every wait: the line's queued output is sent, then the screen's plain text written
// and its cells drawn if a frame is due. Returns the milliseconds until a frame falls due
// (-1: none), which bounds the sleep that follows.
int BeforeWait();

// Runs BeforeWait and sleeps until a signal, input or a hang-up on one of the sources in on,
// a source's due time, or max_ms (-1: no bound). With sources given, returns at once when one
// is ready or a hang-up was noted. Any wait, a delay's too, also wakes when a source's output
// finds room, and sends it.
void Wait(int max_ms, unsigned on);

int64_t MonotonicMs();

// The table's clock and wait services.
DosDateTime LocalTimeOp();
void DelayOp(uint32_t ms);
void ReleaseTimeSliceOp(int32_t max_ms);

}  // namespace plat::linux_platform
