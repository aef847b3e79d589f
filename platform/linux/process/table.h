// The table of services for a real Linux process.
#pragma once

#include "platform/platform.h"

namespace plat::linux_platform {

const Ops& LinuxOps();

}  // namespace plat::linux_platform
