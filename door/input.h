// Keys from both sides, the caller's clock, the inactivity watch and the carrier watch.
#pragma once

#include <cstdint>

int32_t ClockSeconds();
void GiveTimeSlice();
bool RemoteKeyWaiting();
bool DoorKeyWaiting();
uint8_t DoorReadKey();
// Waits until a key waits on either side (without taking it), or the call is gone. The clock,
// the time limit, the inactivity limit and the status line's time fields run as in
// DoorReadKey, which the wait hands over to.
void DoorAwaitKey();
// True when the call is gone: a hang-up was signalled, or on a remote call the line shows no
// carrier. False while the door is not open.
bool DoorCarrierGone();
