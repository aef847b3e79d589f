// Keys from both sides, the caller's clock, the inactivity watch and the carrier watch.
#pragma once

#include <cstdint>

int32_t ClockSeconds();
void GiveTimeSlice();
bool RemoteKeyWaiting();
bool DoorKeyWaiting();
uint8_t DoorReadKey();
// True when the call is gone: a hang-up was signalled, or on a remote call the line shows no
// carrier. False while the door is not open.
bool DoorCarrierGone();
