// Keys from both sides, the caller's clock, the inactivity check and the carrier check.
#pragma once

#include <cstdint>

// Seconds on a clock that only moves forward; readers take differences.
int32_t ClockSeconds();
// Tells the serial driver when the caller's time ends (from LastClock and SecondsLeft), so that
// a wait for room to send on a stalled line ends then and the door acts on the time.
void DoorTellTimeEnd();
// Releases time to the multitasker and waits for a key, a line event or the next second.
void GiveTimeSlice();
// True when a received character waits on the caller's line (false on a local call).
bool RemoteKeyWaiting();
// True when a key waits on the local keyboard or on the line.
bool DoorKeyWaiting();
// Scan codes of the extended keys the line editor acts on.
enum : uint8_t { kScanLeft = 75, kScanDelete = 83 };

// The next key from either side (0 when WaitForKey is off and none waits); each pass charges
// the clock and checks the idle limit, the time left and the carrier. An extended key of the
// local keyboard (a watcher's keys among them) gives its scan code, with
// DoorState.LastKeyExtended set.
uint8_t DoorReadKey();
// Waits until a key waits on either side (without taking it), or the call is gone. The clock,
// the time limit, the inactivity limit and the status line's time fields run as in
// DoorReadKey, which the wait hands over to.
void DoorAwaitKey();
// True when the call is gone: a hang-up was signalled, or on a remote call the line shows no
// carrier. False while the door is not open.
bool DoorCarrierGone();
