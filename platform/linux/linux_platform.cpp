// Start: the process set up with the Linux table of services (see linux_platform.h).
#include "platform/linux/linux_platform.h"

#include "platform/linux/process/process.h"
#include "platform/linux/process/table.h"

namespace plat::linux_platform {

void Start(int argc, char** argv) {
  StartProcess(argc, argv, LinuxOps());
}

void SetCallStatus(WatchStatus (*status)()) {
  SetCallStatusOp(status);
}

}  // namespace plat::linux_platform
