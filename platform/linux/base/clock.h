// The table's clock and wait services: the local time, a delay and a time slice given back,
// all sleeping in the event loop (loop.h).
#pragma once

#include <cstdint>

#include "platform/linux/base/loop.h"
#include "platform/platform.h"

namespace plat::linux_platform {

DosDateTime LocalTimeOp();
void DelayOp(uint32_t ms);
void ReleaseTimeSliceOp(int32_t max_ms);

}  // namespace plat::linux_platform
